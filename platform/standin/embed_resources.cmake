# cmake -DRES=<file.res> -DOUT=<file.cpp> -P embed_resources.cmake
# Writes a C++ source that holds the .res file's bytes as the exported symbols the stand-in's
# FindResource reads: standin_resources and standin_resources_size.
file(READ "${RES}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR bytes "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " body "${body}")
file(WRITE "${OUT}"
"// Generated from ${RES}; do not edit.
extern \"C\" {
__attribute__((visibility(\"default\"))) extern const unsigned char standin_resources[];
__attribute__((visibility(\"default\"))) extern const unsigned int standin_resources_size;
alignas(4) const unsigned char standin_resources[] = {
    ${body}
};
const unsigned int standin_resources_size = ${bytes};
}
")
