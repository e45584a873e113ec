// The pictures linked into the program, decoded for the windows.
#include <gtest/gtest.h>

#include <string>

#include "core/windows/ResourcePictures.h"
#include "platform/host_picture.h"

using namespace vr;

namespace {

TEST(ResourceTest, CarregarImagemJPEGRecurso) {
  platform::Picture picture;
  CarregarImagemJPEGRecurso("LOGO", picture);
  ASSERT_FALSE(picture.Empty());
  EXPECT_EQ(picture.Width(), 8);
  EXPECT_EQ(picture.Height(), 4);
  ASSERT_EQ(picture.Depth(), 3);
  ASSERT_NE(picture.Image(), nullptr);
  const unsigned char* last = picture.Pixels() + (8 * 4 - 1) * 3;  // the fixture is red all over
  EXPECT_NEAR(last[0], 200, 8);
  EXPECT_NEAR(last[1], 40, 8);
  EXPECT_NEAR(last[2], 40, 8);

  // Missing or empty: the picture stays as it was.
  CarregarImagemJPEGRecurso("NENHUM", picture);
  CarregarImagemJPEGRecurso("VAZIO", picture);
  EXPECT_EQ(picture.Width(), 8);
}

TEST(ResourceTest, InvalidPicturesRaiseTheDecoderError) {
  for (const char* name : {"TEXTO", "TRUNCADO"}) {
    platform::Picture picture;
    try {
      CarregarImagemJPEGRecurso(name, picture);
      ADD_FAILURE() << name << " decoded";
    } catch (const vr::PictureError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("Imagem JPEG \"" + std::string(name) + "\" inválida: "))
          << e.what();
    }
    EXPECT_TRUE(picture.Empty()) << name;
  }
}

}  // namespace
