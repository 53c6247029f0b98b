# Writes a C++ source that holds the page scripts listed in install-order.txt as text, in that order,
# followed by the message relay, which runs in a script world of its own.
# Run at build time: cmake -DSCRIPTS_DIR=<folder> -DOUTPUT=<file.cpp> -P embed_page_scripts.cmake
file(STRINGS "${SCRIPTS_DIR}/install-order.txt" script_names)
list(APPEND script_names "message-relay.js")
set(entries "")
foreach(name IN LISTS script_names)
  file(READ "${SCRIPTS_DIR}/${name}" text)
  string(FIND "${text}" ")paldrix_script\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${name} contains the raw-string delimiter")
  endif()
  string(APPEND entries "    {\"${name}\", R\"paldrix_script(${text})paldrix_script\"},\n")
endforeach()
file(WRITE "${OUTPUT}.new" "// Generated from framework/page-scripts at build time; do not edit.\n#include \"framework/page_scripts.hpp\"\n\nnamespace paldrix {\n\nstd::span<const EmbeddedPageScript> embedded_page_scripts() {\n    static constexpr EmbeddedPageScript scripts[] = {\n${entries}    };\n    return scripts;\n}\n\n}  // namespace paldrix\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
