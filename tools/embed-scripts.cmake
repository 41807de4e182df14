# Turns the editor's script files into a C++ source of byte arrays, so the scripts stay real
# .js files in the tree (linted and tested as such) while the plug-in carries them inside.
# Inputs: OUTPUT (the .cpp to write), SCRIPTS (name=path entries separated by "|").
set(body "// Generated from the editor's script files; edit those, not this.\n#include \"editor/EmbeddedScripts.h\"\n\nnamespace vornel::scripts\n{\n")
string(REPLACE "|" ";" SCRIPTS "${SCRIPTS}")
foreach(entry IN LISTS SCRIPTS)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 path)
    file(READ "${path}" hex HEX)
    string(LENGTH "${hex}" hexLength)
    math(EXPR size "${hexLength} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND body "static const char ${name}Bytes[] = { ${bytes} 0 };\n")
    string(APPEND body "const std::string_view ${name} { ${name}Bytes, ${size} };\n")
endforeach()
string(APPEND body "} // namespace vornel::scripts\n")
file(WRITE "${OUTPUT}.tmp" "${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
