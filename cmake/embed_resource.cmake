# Writes OUTPUT, a C++ file that holds the bytes of INPUT and registers them as
# the resource NAME when the program starts (see vrupdate_embed_resources).
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
if(size EQUAL 0)
  set(bytes "0")
else()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT} by the build; do not edit.
#include \"platform/embedded_resources.h\"

namespace {

const unsigned char kBytes[] = {
${bytes}
};

struct Registrar {
  Registrar() { platform::RegisterResource(\"${NAME}\", kBytes, ${size}); }
} registrar;

}  // namespace
")
# Only a changed file is rewritten, so an unchanged resource is not rebuilt.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
