# Writes a C++ source that links the bytes of one file into a program and
# registers them as a resource. Run by vrupdate_add_resources at build time:
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DTYPE=<type> -DNAME=<name> -P embed_resource.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Twenty bytes a line keeps the source readable in a debugger (CMake's
# expressions have no counted repeats, hence the spelled-out pattern).
string(REPEAT "0x..," 20 line)
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.
#include \"platform/host_resources.h\"

namespace {
// One byte more than the file, so that an empty file is still an array.
const unsigned char kBytes[] = {
    ${bytes}0x00};
const platform::ResourceRegistration kRegistration(\"${TYPE}\", \"${NAME}\", kBytes, ${size});
}  // namespace
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
