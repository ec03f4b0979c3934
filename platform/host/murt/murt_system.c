/* The diagnostics library's stand-in: libvum calls nothing of it; it only
   has to be there to be loaded with the library. */
