# The Debian changelog of the .deb, made from CHANGELOG.md: one entry for
# the package's version that points to CHANGELOG.md, which is installed
# beside it, dated as that version's heading there. A version that has no
# date there yet (unreleased) takes the time of the build, or
# SOURCE_DATE_EPOCH when that is set.
#
#   debian_changelog(OUTPUT CHANGELOG_MD PACKAGE VERSION MAINTAINER)
function(debian_changelog output changelog_md package version maintainer)
  file(READ "${changelog_md}" text)
  string(REPLACE "." "\\." version_pattern "${version}")
  if(text MATCHES "\n## \\[${version_pattern}\\] - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])")
    set(year ${CMAKE_MATCH_1})
    set(month ${CMAKE_MATCH_2})
    set(day ${CMAKE_MATCH_3})
  else()
    string(TIMESTAMP year "%Y" UTC)
    string(TIMESTAMP month "%m" UTC)
    string(TIMESTAMP day "%d" UTC)
  endif()
  # The day of the week (0 for Sunday), by Sakamoto's method.
  math(EXPR y "${year}")
  math(EXPR m "${month}")
  math(EXPR d "${day}")
  set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${m} - 1")
  list(GET month_offsets ${index} offset)
  if(m LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${d}) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday_name)
  list(GET months ${index} month_name)
  file(WRITE "${output}"
       "${package} (${version}) unstable; urgency=medium\n\n"
       "  * Release ${version}: the changes are listed in CHANGELOG.md, installed\n"
       "    beside this file.\n\n"
       " -- ${maintainer}  ${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000\n")
endfunction()
