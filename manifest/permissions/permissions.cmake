# Builds the program's permission data as the static library paldrix_permission_data. The data are
# generated at build time from the declarations in this folder by tools/gen-permissions.mjs (Node.js), into
# a header in the build tree. The top-level CMakeLists.txt includes this file; the manifest library links the
# data and hands them to the framework, whose command check reads them. tests/permissions_test.cpp runs with
# the other native unit tests.

include_guard(GLOBAL)

find_program(PALDRIX_NODE node REQUIRED)

set(PALDRIX_PERMISSIONS_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(PALDRIX_PERMISSIONS_GENERATOR "${CMAKE_CURRENT_LIST_DIR}/../../tools/gen-permissions.mjs")
set(PALDRIX_PERMISSIONS_GENERATED_DIR "${CMAKE_CURRENT_BINARY_DIR}/generated/permissions")
set(PALDRIX_PERMISSIONS_HEADER "${PALDRIX_PERMISSIONS_GENERATED_DIR}/permission_data.h")

add_custom_command(
    OUTPUT "${PALDRIX_PERMISSIONS_HEADER}"
    COMMAND "${PALDRIX_NODE}" "${PALDRIX_PERMISSIONS_GENERATOR}" "${PALDRIX_PERMISSIONS_DIR}" "${PALDRIX_PERMISSIONS_HEADER}"
    DEPENDS
        "${PALDRIX_PERMISSIONS_GENERATOR}"
        "${PALDRIX_PERMISSIONS_DIR}/plugins.json"
        "${PALDRIX_PERMISSIONS_DIR}/fs.json"
        "${PALDRIX_PERMISSIONS_DIR}/capabilities.json"
    COMMENT "Generating the permission data"
    VERBATIM)

add_library(paldrix_permission_data STATIC
    "${PALDRIX_PERMISSIONS_DIR}/program_permissions.cpp"
    "${PALDRIX_PERMISSIONS_HEADER}")
paldrix_target_options(paldrix_permission_data)
target_include_directories(paldrix_permission_data PRIVATE "${PALDRIX_PERMISSIONS_GENERATED_DIR}")
