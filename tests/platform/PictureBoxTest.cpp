/*
 * Checks that a picture box turns twips, border and AutoSize into the right drawing surface, and
 * that drawing stays apart from its picture until set back as one.
 */
#include "platform/PictureBox.h"

#include "platform/Picture.h"
#include "platform/SystemColors.h"

#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

using platform::Picture;

TEST(PictureBox, GeometryAndSurface)
{
    QWidget parent;
    platform::PictureBox box(&parent);
    box.setAutoRedraw(true);
    box.setAutoSize(true);
    // 615 twips are 41 pixels, and the border takes 4 of them, leaving 37. The last pixel inside
    // is therefore 36, and 37 reads as -1.
    box.Move(100, 200, 615, 615);
    EXPECT_FLOAT_EQ(box.ScaleWidth(), 37 * 15.0f) << "a 2-pixel border on each side";
    EXPECT_EQ(platform::GetPixel(box.hDC(), 36, 36), platform::ResolveColor(box.BackColor()));
    EXPECT_EQ(platform::GetPixel(box.hDC(), 37, 0), -1);

    QImage image(5, 4, QImage::Format_RGB32);
    image.fill(QColor(10, 20, 30));
    box.setPicture(Picture(image));
    EXPECT_FLOAT_EQ(box.Width(), (5 + 4) * 15.0f) << "AutoSize takes the picture's size plus the border";
    EXPECT_FLOAT_EQ(box.Height(), (4 + 4) * 15.0f);
    EXPECT_EQ(platform::GetPixel(box.hDC(), 4, 3), color::RGB(10, 20, 30));
    EXPECT_EQ(platform::GetPixel(box.hDC(), 5, 0), -1);

    platform::SetPixel(box.DrawingSurface(), 1, 1, 0x000000FF);
    EXPECT_EQ(platform::GetPixel(box.GetPicture().ConstSurface(), 1, 1), color::RGB(10, 20, 30))
        << "drawing does not reach the picture until it is committed";
    // Handing the box its own image is the commit here: the drawn pixel becomes part of the
    // picture.
    box.setPicture(box.Image());
    EXPECT_EQ(platform::GetPixel(box.GetPicture().ConstSurface(), 1, 1), 0x000000FF);
}
