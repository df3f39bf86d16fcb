/*
 * Checks which URLs the opener lets leave the program. Each URL in a table is run through the web
 * check and the mail check, and the desktop opener is shown to turn down other schemes by itself.
 */
#include "platform/ui/UrlOpener.h"

#include <gtest/gtest.h>

namespace tactivo::platform {
namespace {

TEST(UrlOpenerTest, OnlyWebPagesAndMailLeaveTheProgram)
{
    struct Case {
        const char* url;
        bool web;
        bool mail;
    };
    // The scheme matches in any case, as the upper-case HTTP row shows. An https URL with no host,
    // and an empty string, count as neither kind.
    const Case cases[] = {
        {"https://example.org/manual/", true, false},
        {"HTTP://example.org", true, false},
        {"mailto:support@example.org", false, true},
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},
        {"tactivo://import?x", false, false},
        {"smb://server/share", false, false},
        {"https://", false, false},
        {"", false, false},
    };
    for (const Case& test : cases) {
        const QUrl url(test.url);
        EXPECT_EQ(UrlOpener::isWebUrl(url), test.web) << test.url;
        EXPECT_EQ(UrlOpener::isMailUrl(url), test.mail) << test.url;
    }
}

TEST(UrlOpenerTest, TheDesktopOpenerRefusesOtherSchemesItself)
{
    DesktopUrlOpener opener;
    // openUrl returns false for a file URL and for an unknown scheme. These tests show that the
    // refusal happens inside DesktopUrlOpener rather than only in the static checks.
    EXPECT_FALSE(opener.openUrl(QUrl("file:///bin/sh")));
    EXPECT_FALSE(opener.openUrl(QUrl("vnd.example.launcher:run")));
}

} // namespace
} // namespace tactivo::platform
