# Fails when the layers mix: only the program's shell (app/) may include a
# shell header, and the link, the records (but their list windows), the
# automation, the web and the core never include a widget or chart header.
# Run as: cmake -DSOURCE_DIR=... -DWIDGET_DIRS="dir|dir" -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)
set(widget_headers)
string(REPLACE "|" ";" widget_dirs "${WIDGET_DIRS}")
foreach(dir ${widget_dirs})
  file(GLOB names RELATIVE ${dir} ${dir}/*)
  list(APPEND widget_headers ${names})
endforeach()

set(faults)
file(GLOB_RECURSE sources ${SOURCE_DIR}/core/* ${SOURCE_DIR}/link/* ${SOURCE_DIR}/records/*
     ${SOURCE_DIR}/automation/* ${SOURCE_DIR}/web/*.cpp ${SOURCE_DIR}/web/*.h
     ${SOURCE_DIR}/settings/* ${SOURCE_DIR}/viewer/*)
foreach(src ${sources})
  if(NOT src MATCHES "\\.(cpp|h)$")
    continue()
  endif()
  file(RELATIVE_PATH rel ${SOURCE_DIR} ${src})
  file(STRINGS ${src} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    if(line MATCHES "\"app/")
      list(APPEND faults "${rel}: shell header: ${line}")
    endif()
    if(rel MATCHES "^(core|link|records|automation|web)/" AND NOT rel MATCHES "^records/list_window\\.")
      if(line MATCHES "<([A-Za-z/]+)>")
        set(header ${CMAKE_MATCH_1})
        get_filename_component(name ${header} NAME)
        if(header MATCHES "^(QtWidgets|QtCharts)/" OR name IN_LIST widget_headers)
          list(APPEND faults "${rel}: widget header: ${line}")
        endif()
      endif()
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "Layering faults:\n${text}")
endif()
message(STATUS "layers: ${CMAKE_CURRENT_LIST_FILE}: no faults")
