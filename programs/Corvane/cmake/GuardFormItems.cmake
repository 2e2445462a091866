# Rewrites a header made by uic so that retranslateUi leaves alone the list
# and tree items that the page code has already removed: uic addresses
# placeholder items by position and would dereference a null item.
#   cmake -DIN=<uic output> -DOUT=<header> -P GuardFormItems.cmake
file(READ "${IN}" text)
# "X *___qtreewidgetitemN = ___qtreewidgetitemM->child(k);" -> null when the parent is gone
string(REGEX REPLACE "= (___q[a-z]+[0-9]*)->child\\(([0-9]+)\\);" "= \\1 ? \\1->child(\\2) : nullptr;" text "${text}")
# "___qlistwidgetitemN->setText(...);" -> only when the item exists
string(REGEX REPLACE "\n([ ]*)(___q[a-z]+[0-9]*)->([A-Za-z]+\\([^\n]*\\);)" "\n\\1if (\\2) \\2->\\3" text "${text}")
file(WRITE "${OUT}.tmp" "${text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
