#!/bin/sh
# Builds the example programs and runs one against the simulated sensor
# framework of the host build:
#   scripts/example.sh [option ...]          vum_stream: look the accelerometer up,
#                                            read its attributes, stream it
#                                            (options: scripts/example.sh --help)
#   scripts/example.sh lookup [data type ...]  vum_lookup: look sensors up only
# The build folder is build unless VUM_EXAMPLE_BUILD names another.
set -eu
cd "$(dirname "$0")/.."
build="${VUM_EXAMPLE_BUILD:-build}"

# The option names are checked before the build, which takes a minute on a
# fresh clone; their values are the program's to check.
program=vum_stream
flags="--queued --csv --restart --silent -h --help"
values="--type --rate --count --seconds --batch-ms --timeout-ms"
help="scripts/example.sh --help"
if [ "${1:-}" = lookup ]; then
    shift
    program=vum_lookup
    flags="--silent -h --help"
    values="--timeout-ms"
    help="scripts/example.sh lookup --help"
fi
skip=0
for arg in "$@"; do
    if [ "$skip" = 1 ]; then
        skip=0
        continue
    fi
    case " $values " in *" $arg "*)
        skip=1
        continue
        ;;
    esac
    case " $flags " in *" $arg "*) continue ;; esac
    case "$program:$arg" in
    vum_lookup:-* | vum_stream:*)
        echo "scripts/example.sh: $arg: unknown option" >&2
        echo "$help lists the options of $program" >&2
        exit 2
        ;;
    esac
done

# The bootstrap and the build each show one line on stderr and keep their
# output in $build/bootstrap.log and $build/build.log: stdout is the
# program's alone (--csv > file).
. ./scripts/quiet_build.sh
mkdir -p "$build"
./scripts/bootstrap.sh "$build/bootstrap.log" >&2
quiet_build_start "$build"
quiet_build_step configuring \
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVUM_SANITIZE=none
quiet_build_step building cmake --build "$build" -j "$(nproc)" --target vum_stream vum_lookup
quiet_build_done
exec "$build/examples/$program" "$@"
