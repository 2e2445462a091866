# Rewrites a header made by uic so that retranslateUi leaves alone the list
# and tree items that the page code has already removed (uic addresses
# placeholder items by position and would dereference a null item), and
# refills combo boxes instead of renaming their items in place.
#   cmake -DIN=<uic output> -DOUT=<header> -P GuardFormItems.cmake
file(READ "${IN}" text)
# "X *___qtreewidgetitemN = ___qtreewidgetitemM->child(k);" -> null when the parent is gone
string(REGEX REPLACE "= (___q[a-z]+[0-9]*)->child\\(([0-9]+)\\);" "= \\1 ? \\1->child(\\2) : nullptr;" text "${text}")
# "___qlistwidgetitemN->setText(...);" -> only when the item exists
string(REGEX REPLACE "\n([ ]*)(___q[a-z]+[0-9]*)->([A-Za-z]+\\([^\n]*\\);)" "\n\\1if (\\2) \\2->\\3" text "${text}")

# Combo boxes: retranslateUi clears each one and inserts its items at index
# 0, so the first item is current again; setupUi leaves them empty.
string(REGEX MATCHALL "[A-Za-z0-9_]+->setItemText\\(0, " combos "${text}")
foreach(call ${combos})
  string(REGEX REPLACE "->setItemText.*" "" combo "${call}")
  string(REGEX REPLACE "        ${combo}->addItem\\(QString\\(\\)\\);\n" "" text "${text}")
  string(REGEX REPLACE "        ${combo}->setItemText\\(0, ([^\n]*)\\);\n"
         "        ${combo}->clear();\n        ${combo}->insertItems(0, QStringList()\n         << \\1\n" text "${text}")
  string(REGEX REPLACE "        ${combo}->setItemText\\([0-9]+, ([^\n]*)\\);\n" "         << \\1\n" text "${text}")
endforeach()
# The last item of each list closes the call.
string(REGEX REPLACE "(\n         << [^\n]*)\n(\n|        [^ ])" "\\1);\n\\2" text "${text}")
file(WRITE "${OUT}.tmp" "${text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
