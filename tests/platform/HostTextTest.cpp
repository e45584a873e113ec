#include <gtest/gtest.h>

#include <string>

#include "platform/host_text.h"

namespace {

TEST(HostTextTest, UpperCase) {
  EXPECT_EQ(platform::UpperCase("sÃo joão, ñandú, ÿ"), "SÃO JOÃO, ÑANDÚ, Ÿ");
}

}  // namespace
