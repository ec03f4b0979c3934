// The value passed to a connection's error callback.
#pragma once

enum vum_error_type {
  // The connection broke and has been re-established; requests sent before
  // must be sent again.
  VUM_ERROR_CONNECTION_RESTORED = 0,
};
