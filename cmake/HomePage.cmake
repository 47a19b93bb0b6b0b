# The home page a release names: the About window of both Windows programs
# shows and opens it, and the Debian package's Homepage field gives it. It is
# written into the programs as a C string literal and into the package's
# control file as one line, so it is taken only as an http or https address
# written in the characters of a URI (RFC 3986): a quote, a backslash, a
# blank, a line end or a letter outside ASCII would be read differently by
# the compiler, the control file and the desktop (an IRI's letters are
# written percent-encoded, its host in Punycode).
#   include(cmake/HomePage.cmake)  then  vellorin_home_page_problem(VALUE OUT)
#   VELLORIN_HOME_PAGE=... cmake -P cmake/HomePage.cmake   (status 0 when taken)
# (from the environment, which keeps the blanks at its ends that -D drops)

# Sets OUT to what is wrong with VALUE, or to an empty string.
function(vellorin_home_page_problem value out)
  set(problem "")
  if(NOT value MATCHES "^https?://")
    set(problem "it is not an http:// or https:// address")
  elseif(NOT value MATCHES "^https?://[^/]")
    set(problem "it names no host")
  elseif(NOT value MATCHES "^https?://[][A-Za-z0-9._~:/?#@!$&'()*+,;=%-]+$")
    set(problem "it holds characters an address does not (write them percent-encoded)")
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  vellorin_home_page_problem("$ENV{VELLORIN_HOME_PAGE}" problem)
  if(problem)
    # The reason on a line of its own, as it is, then the failure.
    message(NOTICE "VELLORIN_HOME_PAGE '$ENV{VELLORIN_HOME_PAGE}' cannot be a release's home page: ${problem}")
    message(FATAL_ERROR "not an address for a release")
  endif()
endif()
