# cmake -DREAL=<qicheng> -DDEMO=<qicheng-demo> -P power_off_linked.cmake
# The name of systemd-logind's power-off call (a UTF-16 string literal in the binary) must be in
# the real program and nowhere in the demo build. Both talk to the service itself: they keep the
# machine awake during a run and hear of its waking. The name is looked for anywhere in a string:
# the bytes the linker happens to put before a literal may read as a character of it.
function(calls_logind binary result)
  file(STRINGS "${binary}" found ENCODING UTF-16LE REGEX "PowerOff")
  if(found)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

calls_logind("${REAL}" real_calls)
calls_logind("${DEMO}" demo_calls)
if(NOT real_calls)
  message(FATAL_ERROR "${REAL} holds no call of PowerOff: this check finds nothing")
endif()
if(demo_calls)
  message(FATAL_ERROR "${DEMO} holds a call of PowerOff: the demo could switch the machine off")
endif()
message(STATUS "the demo build holds no call to the power-off service")
