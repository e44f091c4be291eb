# cmake -D FILE=path -D EXPECTED=hex -P check_sha256.cmake: fails unless the
# file exists and its SHA-256 is EXPECTED.
if(NOT EXISTS "${FILE}")
  message(FATAL_ERROR "${FILE} was not written")
endif()
file(SHA256 "${FILE}" actual)
if(NOT actual STREQUAL EXPECTED)
  message(FATAL_ERROR "${FILE}: SHA-256 ${actual}, expected ${EXPECTED}")
endif()
