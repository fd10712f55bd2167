# ve_windows_exports(<target> <def-file>)
# Exports exactly the names of a module-definition file from a Windows DLL or program. The file
# names the functions as 32-bit x86 stdcall decorates them (veOpen@12): there the binary exports
# the plain names (--kill-at) while its import library keeps the decorated ones, which callers
# compiled against the header link to. Other architectures have no decoration, so the suffixes
# are dropped from a copy of the file.
function(ve_windows_exports target def)
  get_filename_component(def ${def} ABSOLUTE)
  get_filename_component(def_name ${def} NAME)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_sources(${target} PRIVATE ${def})
    target_link_options(${target} PRIVATE -Wl,--kill-at)
    if(type STREQUAL "SHARED_LIBRARY")
      # The linker's own import library would lose the decoration too; dlltool keeps it.
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${def}
                --dllname $<TARGET_FILE_NAME:${target}> --output-lib $<TARGET_LINKER_FILE:${target}>
        VERBATIM)
    endif()
  else()
    file(READ ${def} text)
    string(REGEX REPLACE "@[0-9]+" "" text "${text}")
    set(plain ${CMAKE_CURRENT_BINARY_DIR}/${target}-${def_name})
    file(GENERATE OUTPUT ${plain} CONTENT "${text}")
    target_sources(${target} PRIVATE ${plain})
  endif()
endfunction()
