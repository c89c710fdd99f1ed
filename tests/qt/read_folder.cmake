# Lays out a read-test folder: each picture copied in beside its committed
# golden PNG (tests/fixtures/golden), the template the plug-in's reads are
# held to. Nothing of the codec library makes a template.
#
#   cmake -DOUT=DIR -DGOLDEN=DIR "-DPICTURES=A.mki;B.mki" -P read_folder.cmake
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
foreach(picture IN LISTS PICTURES)
  get_filename_component(base "${picture}" NAME_WE)
  if(NOT EXISTS "${GOLDEN}/${base}.png")
    message(FATAL_ERROR "${picture}: no golden picture ${base}.png")
  endif()
  file(COPY "${picture}" DESTINATION "${OUT}")
  file(COPY "${GOLDEN}/${base}.png" DESTINATION "${OUT}")
endforeach()
