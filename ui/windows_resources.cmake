# The Windows program's compiled resources (vardelin.rc.in): the icon group made from the
# images of packaging/icons, the version block and the manifest, as the OBJECT library
# vardelin_ui_rc. The version block's texts are read from where the program itself takes them
# (version.h and resources.cpp), so that both always say the same.
enable_language(RC)

function(vardelin_read_constant file name out)
  file(STRINGS ${file} lines REGEX "${name} = \"[^\"]*\"")
  if(NOT lines MATCHES "${name} = \"([^\"]*)\"")
    message(FATAL_ERROR "the version block's ${name} is not in ${file}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
set(version_h ${PROJECT_BINARY_DIR}/version/version.h)
set(resources_cpp ${CMAKE_CURRENT_LIST_DIR}/resources.cpp)
vardelin_read_constant(${version_h} kCompanyName VARDELIN_COMPANY_NAME)
vardelin_read_constant(${version_h} kFileDescription VARDELIN_FILE_DESCRIPTION)
vardelin_read_constant(${version_h} kLegalCopyright VARDELIN_LEGAL_COPYRIGHT)
vardelin_read_constant(${version_h} kProductName VARDELIN_PRODUCT_NAME)
vardelin_read_constant(${resources_cpp} kFileVersionText VARDELIN_FILE_VERSION_TEXT)
vardelin_read_constant(${resources_cpp} kInternalName VARDELIN_INTERNAL_NAME)

# One icon image (resource type 3) per PNG, stored whole, and the group (type 14) listing them.
set(VARDELIN_ICON_IMAGES "")
set(VARDELIN_ICON_ENTRIES "")
set(image_id 0)
foreach(size IN LISTS icon_sizes)
  math(EXPR image_id "${image_id} + 1")
  set(png ${icon_dir}/vardelin-${size}.png)
  file(SIZE ${png} bytes)
  math(EXPR side "${size} % 256")                                           # 256 is written 0
  math(EXPR width_height "${side} | (${side} << 8)" OUTPUT_FORMAT HEXADECIMAL)  # a byte each
  string(APPEND VARDELIN_ICON_IMAGES "${image_id} 3 \"${png}\"\n")
  string(APPEND VARDELIN_ICON_ENTRIES "  ${width_height}, 0, 1, 32, ${bytes}L, ${image_id},\n")
endforeach()
string(REGEX REPLACE ",\n$" "" VARDELIN_ICON_ENTRIES "${VARDELIN_ICON_ENTRIES}")
list(LENGTH icon_sizes VARDELIN_ICON_COUNT)
set(VARDELIN_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/vardelin.exe.manifest)

configure_file(${CMAKE_CURRENT_LIST_DIR}/vardelin.rc.in ${CMAKE_CURRENT_BINARY_DIR}/vardelin.rc @ONLY)
# The sizes and texts above are read when configuring: a changed image or text configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${icon_pngs} ${resources_cpp})
add_library(vardelin_ui_rc OBJECT ${CMAKE_CURRENT_BINARY_DIR}/vardelin.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/vardelin.rc PROPERTIES
  OBJECT_DEPENDS "${icon_pngs};${VARDELIN_MANIFEST}")
