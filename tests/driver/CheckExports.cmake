# Fails unless the library exports exactly the 24 entry points, the wait and the
# two claims of the one-writer-per-module rule.
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(found "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" sym "${line}")
  list(APPEND found ${sym})
endforeach()
list(SORT found)
set(expected CAN_ClaimModule CAN_ReleaseModule CAN_ConnectToNet CAN_DisconnectFromNet CAN_GetDeviceName CAN_GetDriverName
  CAN_GetErrText CAN_GetHwParam CAN_GetNetParam CAN_GetSystemTime CAN_Read CAN_Read_Multi
  CAN_RegisterClient CAN_RegisterHardware CAN_RegisterMsg CAN_RegisterNet CAN_RemoveClient
  CAN_RemoveHardware CAN_RemoveNet CAN_ResetClient CAN_ResetHardware CAN_SetDeviceName
  CAN_SetHwParam CAN_Status CAN_VersionInfo CAN_WaitForMessage CAN_Write)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exports differ:\n found: ${found}\n expected: ${expected}")
endif()
