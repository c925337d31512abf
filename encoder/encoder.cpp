/*
 * Supplies the singular and plural wording for the encoder's tally and returns reportPass's result
 * unchanged.
 */
#include "encoder/filter.h"

#include "driver/warning.h"

int reportUnreadable(const Tally &unreadable, Output &out)
{
    return reportPass(unreadable, out, "character that will not read back",
                      "characters that will not read back");
}
