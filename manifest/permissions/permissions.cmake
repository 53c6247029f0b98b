# Builds the permission data and the command check as the static library paldrix_permissions.
# The data are generated at build time from the declarations in this folder by tools/gen-permissions.mjs
# (Node.js), into a header in the build tree. The top-level CMakeLists.txt includes it; the framework links
# paldrix_permissions, and tests/permissions_test.cpp runs with the other native unit tests.

include_guard(GLOBAL)

find_program(PALDRIX_NODE node REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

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

add_library(paldrix_permissions STATIC
    "${PALDRIX_PERMISSIONS_DIR}/permission_check.cpp"
    "${PALDRIX_PERMISSIONS_HEADER}")
target_compile_features(paldrix_permissions PUBLIC cxx_std_20)
target_include_directories(paldrix_permissions
    PUBLIC "${PALDRIX_PERMISSIONS_DIR}" "${PALDRIX_PERMISSIONS_GENERATED_DIR}")
target_link_libraries(paldrix_permissions PRIVATE nlohmann_json::nlohmann_json)
target_compile_options(paldrix_permissions PRIVATE -Wall -Wextra -Wpedantic -Werror)
