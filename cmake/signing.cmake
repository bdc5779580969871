# Authenticode signatures on every program and library the setup program installs, on the
# uninstaller inside it and on the setup program itself. Windows then names the publisher in its
# prompts, and the updater starts only a program signed as it is itself.
#
#   tolva_sign(<target>)   signs the target's file after each link
#   TOLVA_SIGN_COMMAND     the command that signs the file named after it (for makensis)

option(TOLVA_SIGN "Sign the programs, libraries and setup program (Authenticode)" ON)
set(TOLVA_SIGN_CERT "" CACHE FILEPATH
    "Code-signing certificate: PEM with its chain, or a PKCS#12 (.p12/.pfx) file; empty makes a throwaway test certificate in the build tree")
set(TOLVA_SIGN_KEY "" CACHE FILEPATH "PEM private key of TOLVA_SIGN_CERT (none with PKCS#12)")
set(TOLVA_SIGN_PASSWORD_FILE "" CACHE FILEPATH
    "File holding the key's password; or set TOLVA_SIGN_PASSWORD in the build's environment")
set(TOLVA_SIGN_TIMESTAMP_URLS "" CACHE STRING "RFC 3161 time-stamp servers, separated by ';' (none: no time stamp)")

set(TOLVA_SIGN_COMMAND "")
if(NOT TOLVA_SIGN)
  function(tolva_sign target)
  endfunction()
  return()
endif()

find_program(OSSLSIGNCODE osslsigncode)
if(NOT OSSLSIGNCODE)
  message(FATAL_ERROR "osslsigncode is missing: install Debian's package osslsigncode (tools/packages.txt lists it, ./tolva.sh installs it), or configure with -DTOLVA_SIGN=OFF")
endif()

set(codesign_tool ${CMAKE_SOURCE_DIR}/tools/codesign.py)
if(TOLVA_SIGN_CERT)
  set(sign_cert ${TOLVA_SIGN_CERT})
  set(sign_key ${TOLVA_SIGN_KEY})
else()
  # The private key stays in the build tree, which is never committed.
  execute_process(COMMAND ${Python3_EXECUTABLE} ${codesign_tool} make-test-cert ${CMAKE_BINARY_DIR}/keys
                  RESULT_VARIABLE cert_result)
  if(cert_result)
    message(FATAL_ERROR "Cannot make the test code-signing certificate (${cert_result})")
  endif()
  set(sign_cert ${CMAKE_BINARY_DIR}/keys/test-codesign.crt)
  set(sign_key ${CMAKE_BINARY_DIR}/keys/test-codesign.key)
  message(STATUS "Signing with the throwaway certificate ${sign_cert}; set TOLVA_SIGN_CERT for a release build")
endif()
set(TOLVA_SIGN_CERT_USED ${sign_cert})

# Without a time stamp the signing time is the commit's, so the same source signs to the same bytes.
set(sign_time ${TOLVA_SOURCE_DATE_EPOCH})
if(TOLVA_SIGN_TIMESTAMP_URLS)
  set(sign_time null)
endif()
set(urls "")
foreach(url ${TOLVA_SIGN_TIMESTAMP_URLS})
  string(APPEND urls "\"${url}\", ")
endforeach()
string(REGEX REPLACE ", $" "" urls "${urls}")
set(TOLVA_SIGN_CONFIG ${CMAKE_BINARY_DIR}/signing.json)
file(CONFIGURE OUTPUT ${TOLVA_SIGN_CONFIG} CONTENT [[{
  "cert": "@sign_cert@",
  "key": "@sign_key@",
  "password_file": "@TOLVA_SIGN_PASSWORD_FILE@",
  "timestamp_urls": [@urls@],
  "time": @sign_time@,
  "description": "Tolva",
  "url": "https://tolva.example"
}
]] @ONLY)
set(TOLVA_SIGN_COMMAND ${Python3_EXECUTABLE} ${codesign_tool} sign --config ${TOLVA_SIGN_CONFIG})

function(tolva_sign target)
  # Another certificate or signing time signs anew: the link, and so its signing step, runs again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${TOLVA_SIGN_CONFIG})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${TOLVA_SIGN_COMMAND} $<TARGET_FILE:${target}>
    COMMENT "Signing $<TARGET_FILE_NAME:${target}>"
    VERBATIM)
endfunction()
