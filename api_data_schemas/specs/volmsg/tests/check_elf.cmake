# Checks the built libvolmsg.so: soname major 7, and the generated entry
# points that users of the headers link against are exported.
# SPDX-License-Identifier: LicenseRef-Ostrane
#
#   cmake -DREADELF=<exe> -DNM=<exe> -DLIB=<libvolmsg.so> -P check_elf.cmake

execute_process(COMMAND "${READELF}" -d "${LIB}" OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIB}")
endif()
string(REGEX MATCH "Library soname: \\[([^]]*)\\]" _ "${dyn}")
if(NOT CMAKE_MATCH_1 STREQUAL "libvolmsg.so.7")
  message(FATAL_ERROR "soname is '${CMAKE_MATCH_1}', expected libvolmsg.so.7")
endif()

execute_process(COMMAND "${NM}" -D --defined-only -C "${LIB}" OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
set(missing "")
foreach(m AngInterval Calibration DataBuffer DataDescriptor DataScale LinearDataScale
          Location MomentDescriptor PulseDefinition StaggeredPRT PulseSequence Radar
          RadarId RangeMask Ray RayConfig StepScale Sweep SweepConfig SweepMoment Time
          UUID Volume)
  string(FIND "${syms}" "google::protobuf::Arena::CreateMaybeMessage<tzk::pb::input::${m}>(" at)
  if(at EQUAL -1)
    list(APPEND missing "CreateMaybeMessage<${m}>")
  endif()
endforeach()
foreach(e DataScale_DataScaleType DataDescriptor_DataType DataDescriptor_DataUnit
          DataBuffer_Endianness DataBuffer_StorageType DataBuffer_CompressionType
          PulseDefinition_PolarizationType PulseSequence_PulseSequenceType SweepConfig_SweepType)
  string(FIND "${syms}" "tzk::pb::input::${e}_IsValid(int)" at)
  if(at EQUAL -1)
    list(APPEND missing "${e}_IsValid")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "not exported by ${LIB}: ${missing}")
endif()
message(STATUS "libvolmsg: soname libvolmsg.so.7, 23 creators and 9 validity tests exported")
