# quorvel-hcsim-record: the reader of the simulator's record, beside its writer
# (EventRecord.cpp). The C++ library only, so that the Windows tests, built for
# Windows and run under Wine, read the record the Linux simulator writes with the
# same code as the Linux tests and the benchmark. Included from this folder and from
# tests/wine (the Windows build has no tools/ folder).
if(NOT TARGET quorvel-hcsim-record)
  add_library(quorvel-hcsim-record STATIC ${CMAKE_CURRENT_LIST_DIR}/RecordReader.cpp)
  target_include_directories(quorvel-hcsim-record PUBLIC ${CMAKE_CURRENT_LIST_DIR})
endif()
