# Renders a manual page as plain text (no backspaces, no escape sequences),
# for readers without man:
#   cmake -DGROFF=... -DPAGE=page.1 -DOUT=page.txt -P man_to_text.cmake
execute_process(COMMAND "${GROFF}" -man -Tascii -P-c -P-b -P-u "${PAGE}"
                OUTPUT_VARIABLE text RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PAGE}: groff failed: ${rc}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")  # Notepad's line ends
file(WRITE "${OUT}" "${text}")
