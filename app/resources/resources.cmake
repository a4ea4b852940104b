# Windows resources for the program: include() this file at directory scope, then call
#   quorvane_add_resources(<target>)
# On Windows it compiles quorvane.rc (icon MAINICON, version information, manifest) into the
# target with the resource compiler (windres in the cross build); elsewhere it does nothing.
if(WIN32)
  enable_language(RC)
endif()
set(QUORVANE_RESOURCES_DIR ${CMAKE_CURRENT_LIST_DIR})

function(quorvane_add_resources target)
  if(NOT WIN32)
    return()
  endif()
  set(dir ${QUORVANE_RESOURCES_DIR})
  target_sources(${target} PRIVATE ${dir}/quorvane.rc)
  # windres looks for the icon and manifest in its include path; rebuild when they change.
  set_property(SOURCE ${dir}/quorvane.rc APPEND PROPERTY COMPILE_OPTIONS "-I${dir}")
  set_property(SOURCE ${dir}/quorvane.rc APPEND PROPERTY OBJECT_DEPENDS
    ${dir}/quorvane.ico ${dir}/quorvane.manifest)
endfunction()
