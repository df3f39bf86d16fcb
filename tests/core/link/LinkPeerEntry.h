// The other peer's entry point, in every test program that starts one (a
// header, so two such tests in one program share it).
#pragma once

#include "tests/core/link/LinkPeer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

TEST(LinkPeer, Serve)
{
    if (!std::getenv("TACTIVO_LINK_PEER"))
        GTEST_SKIP() << "the other peer of the Link tests; started by them";
    std::fflush(stdout);
    std::_Exit(tactivo::testing::servePeer());
}
