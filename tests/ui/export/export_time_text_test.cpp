/*
 * Checks ExportController::parseTimeText against a table. Blank and placeholder texts are valid
 * and give -1. M:S and H:M:S with up to three decimals give milliseconds. Anything out of range or
 * of the wrong shape is refused with -1.
 */
#include "ui/export/export_controller.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

TEST(ExportTimeText, ParsesClockTimesAndRefusesTheRest)
{
    // 1:15:30 is 3 600 000 + 900 000 + 30 000 = 4 530 000 ms, and 0:05.05 is 5 050 ms, so decimals
    // are a fraction of a second, not a count of milliseconds.
    const struct {
        const char* text;
        bool ok;
        qint64 ms;
    } cases[] = {
        // Marks that are not set.
        {"", true, -1},
        {"   ", true, -1},
        {"未设", true, -1},
        {"\u2014", true, -1},
        {"开头", true, -1},
        {"结尾", true, -1},
        // M:S and H:M:S, with up to three decimals of a second.
        {"1:23", true, 83000},
        {" 1:23 ", true, 83000},
        {"01:23", true, 83000},
        {"1:15:30", true, 4530000},
        {"00:05.5", true, 5500},
        {"0:05.05", true, 5050},
        {"0:5.123", true, 5123},
        {"75:00", true, 4500000},
        {"9999:59", true, 9999 * 60000 + 59000},
        {"99:59:59.999", true, 99 * 3600000LL + 59 * 60000 + 59999},
        {"0:00", true, 0},
        // Out of range.
        {"0:60", false, -1},
        {"1:60:00", false, -1},
        {"100:00:00", false, -1},
        {"10000:00", false, -1},
        // Shape.
        {"1::23", false, -1},
        {"1:23:", false, -1},
        {":23", false, -1},
        {"23", false, -1},
        {"1:2:3:4", false, -1},
        {"0:05.", false, -1},
        {"0:.5", false, -1},
        {"0:05.1234", false, -1},
        {"1:2.3.4", false, -1},
        {"1.5:00", false, -1},
        // Only ASCII digits: no sign, inner space, full-width digit or other letter.
        {"-1:00", false, -1},
        {"+1:00", false, -1},
        {"1: 23", false, -1},
        {"１:23", false, -1},
        {"1:2a", false, -1},
        {"99999999999999999999:00", false, -1},
    };
    for (const auto& c : cases) {
        // ok starts as the opposite of the expected value, so a call that never writes it fails
        // the row.
        bool ok = !c.ok;
        const qint64 ms = ExportController::parseTimeText(QString::fromUtf8(c.text), &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(ms, c.ms) << c.text;
    }
}

} // namespace
