# The Windows executable: the WebView2 backend, the icon group, the version resource and the
# application manifest, linked statically into one windowed program, Zentrova.exe.
add_library(ztv_platform STATIC src/platform/webview2/webview2_host.cpp)
target_link_libraries(ztv_platform PUBLIC ztv_core ole32 shlwapi shell32 user32 gdi32 advapi32)

string(REPLACE "." "," ZTV_VERSION_COMMAS "${PROJECT_VERSION}")
set(ZTV_ICON_FILE "${CMAKE_CURRENT_SOURCE_DIR}/icons/icon.ico")
set(ZTV_MANIFEST_FILE "${CMAKE_CURRENT_SOURCE_DIR}/windows/zentrova.manifest")
configure_file(windows/zentrova.rc.in "${CMAKE_CURRENT_BINARY_DIR}/generated/zentrova.rc" @ONLY)
set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/generated/zentrova.rc" PROPERTIES
  OBJECT_DEPENDS "${ZTV_ICON_FILE};${ZTV_MANIFEST_FILE}")

add_executable(zentrova WIN32 src/app/main.cpp src/app/run.cpp "${CMAKE_CURRENT_BINARY_DIR}/generated/zentrova.rc")
set_target_properties(zentrova PROPERTIES OUTPUT_NAME Zentrova)
target_link_libraries(zentrova PRIVATE ztv_platform ztv_core ztv_bundle)
