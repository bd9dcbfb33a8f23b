# Packs frontend/ into a constant file table: a Brotli blob embedded with .incbin and a sorted index.
# The packer keeps a cache of compressed files, so a change to one file recompresses only that file.
add_executable(lexivo-pack-assets tools/pack-assets/pack_assets.cpp)
target_link_libraries(lexivo-pack-assets PRIVATE PkgConfig::BROTLI)

file(GLOB_RECURSE LEXIVO_FRONTEND_FILES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/frontend/*")

set(LEXIVO_ASSETS_DIR "${CMAKE_BINARY_DIR}/generated-assets")
set(LEXIVO_ASSETS_INDEX "${LEXIVO_ASSETS_DIR}/asset_index.cpp")
set(LEXIVO_ASSETS_BLOB "${LEXIVO_ASSETS_DIR}/assets.bin")
set(LEXIVO_ASSETS_ASM "${LEXIVO_ASSETS_DIR}/asset_blob.S")
# Compressed files are kept by their content; another build of the same sources may share its cache.
set(LEXIVO_ASSETS_CACHE "${LEXIVO_ASSETS_DIR}/cache" CACHE PATH "Where the packer keeps compressed front-end files")

add_custom_command(
  OUTPUT "${LEXIVO_ASSETS_INDEX}" "${LEXIVO_ASSETS_BLOB}" "${LEXIVO_ASSETS_ASM}"
  COMMAND lexivo-pack-assets "${CMAKE_SOURCE_DIR}/frontend" "${LEXIVO_ASSETS_DIR}" "${LEXIVO_ASSETS_CACHE}"
  DEPENDS lexivo-pack-assets ${LEXIVO_FRONTEND_FILES}
  COMMENT "Packing the front-end into the file table"
  VERBATIM)
set_source_files_properties("${LEXIVO_ASSETS_ASM}" PROPERTIES OBJECT_DEPENDS "${LEXIVO_ASSETS_BLOB}")

# The page's Content-Security-Policy, with the hash of every inline script and handler of frontend/.
# The same generator serves the plain browser (tools/serve.js), so both hosts send one policy.
find_program(LEXIVO_NODE node REQUIRED)
set(LEXIVO_POLICY_SOURCE "${LEXIVO_ASSETS_DIR}/security_policies.cpp")
add_custom_command(
  OUTPUT "${LEXIVO_POLICY_SOURCE}"
  COMMAND "${LEXIVO_NODE}" "${CMAKE_SOURCE_DIR}/tools/page-policy.js" "${CMAKE_SOURCE_DIR}/frontend" --cpp
          "${LEXIVO_POLICY_SOURCE}"
  DEPENDS "${CMAKE_SOURCE_DIR}/tools/page-policy.js" ${LEXIVO_FRONTEND_FILES}
  COMMENT "Making the page's Content-Security-Policy"
  VERBATIM)

add_library(lexivo_frontend_assets STATIC "${LEXIVO_ASSETS_INDEX}" "${LEXIVO_ASSETS_ASM}" "${LEXIVO_POLICY_SOURCE}"
            "${CMAKE_SOURCE_DIR}/src/assets/compiled_in_table.cpp")
target_include_directories(lexivo_frontend_assets PUBLIC "${CMAKE_SOURCE_DIR}/src")
