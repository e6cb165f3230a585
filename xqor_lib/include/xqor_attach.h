/* Form attachments and offsets: XsAttach<k><LTRB> places k children of an
 * XmForm, each letter saying what its side (left, top, right, bottom)
 * sticks to: its own initial, the facing side of a reference widget; O, the
 * same side of a reference widget; F, the form; X, left alone. The
 * reference widgets follow the placed ones, one a lettered side, in side
 * order. XsOffsets<LTRB> sets the offsets of the lettered sides.
 * SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef OSTRANE_XQOR_ATTACH_H
#define OSTRANE_XQOR_ATTACH_H

#include <X11/Intrinsic.h>

#include "xqor_export.h"

XQOR_BEGIN_DECLS

XQOR_API void XsAttach1LTRX(Widget w1, Widget left, Widget top, Widget right) XQOR_NOEXCEPT;
XQOR_API void XsAttach1LTFX(Widget w1, Widget left, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach1LTFF(Widget w1, Widget left, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach1LTXF(Widget w1, Widget left, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach1LFFX(Widget w1, Widget left) XQOR_NOEXCEPT;
XQOR_API void XsAttach1LTXX(Widget w1, Widget left, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach1OTXX(Widget w1, Widget left, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach1OOXX(Widget w1, Widget left, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach1XTRX(Widget w1, Widget top, Widget right) XQOR_NOEXCEPT;
XQOR_API void XsAttach1FTRF(Widget w1, Widget top, Widget right) XQOR_NOEXCEPT;
XQOR_API void XsAttach1XTFF(Widget w1, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach1XTOX(Widget w1, Widget top, Widget right) XQOR_NOEXCEPT;
XQOR_API void XsAttach1XTXX(Widget w1, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach1FTFX(Widget w1, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach1FTXX(Widget w1, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach1FTXF(Widget w1, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach1XTFX(Widget w1, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach1FTFF(Widget w1, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach1FFFX(Widget w1) XQOR_NOEXCEPT;
XQOR_API void XsAttach1FFXX(Widget w1) XQOR_NOEXCEPT;
XQOR_API void XsAttach1XFFX(Widget w1) XQOR_NOEXCEPT;
XQOR_API void XsAttach1FFFB(Widget w1, Widget bottom) XQOR_NOEXCEPT;
XQOR_API void XsAttach1FTFB(Widget w1, Widget top, Widget bottom) XQOR_NOEXCEPT;
XQOR_API void XsAttach1FXFF(Widget w1) XQOR_NOEXCEPT;
XQOR_API void XsAttach1FXXF(Widget w1) XQOR_NOEXCEPT;
XQOR_API void XsAttach1LXXF(Widget w1, Widget left) XQOR_NOEXCEPT;
XQOR_API void XsAttach1XXXF(Widget w1) XQOR_NOEXCEPT;
XQOR_API void XsAttach2LTXX(Widget w1, Widget w2, Widget left, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach2LFFX(Widget w1, Widget w2, Widget left) XQOR_NOEXCEPT;
XQOR_API void XsAttach2LFXX(Widget w1, Widget w2, Widget left) XQOR_NOEXCEPT;
XQOR_API void XsAttach2XTRX(Widget w1, Widget w2, Widget top, Widget right) XQOR_NOEXCEPT;
XQOR_API void XsAttach2LTRX(Widget w1, Widget w2, Widget left, Widget top, Widget right) XQOR_NOEXCEPT;
XQOR_API void XsAttach2LTFX(Widget w1, Widget w2, Widget left, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach2FTXX(Widget w1, Widget w2, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach2FTXF(Widget w1, Widget w2, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach2XTFX(Widget w1, Widget w2, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach2FTFX(Widget w1, Widget w2, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach2FTFF(Widget w1, Widget w2, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach2FFFX(Widget w1, Widget w2) XQOR_NOEXCEPT;
XQOR_API void XsAttach2FFXX(Widget w1, Widget w2) XQOR_NOEXCEPT;
XQOR_API void XsAttach2FXXF(Widget w1, Widget w2) XQOR_NOEXCEPT;
XQOR_API void XsAttach2XXXF(Widget w1, Widget w2) XQOR_NOEXCEPT;
XQOR_API void XsAttach3FTXX(Widget w1, Widget w2, Widget w3, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach3XTFX(Widget w1, Widget w2, Widget w3, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach3FTXF(Widget w1, Widget w2, Widget w3, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach3FFXX(Widget w1, Widget w2, Widget w3) XQOR_NOEXCEPT;
XQOR_API void XsAttach3FFFX(Widget w1, Widget w2, Widget w3) XQOR_NOEXCEPT;
XQOR_API void XsAttach3LFFX(Widget w1, Widget w2, Widget w3, Widget left) XQOR_NOEXCEPT;
XQOR_API void XsAttach3FTFX(Widget w1, Widget w2, Widget w3, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach3LTFX(Widget w1, Widget w2, Widget w3, Widget left, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach3LTXX(Widget w1, Widget w2, Widget w3, Widget left, Widget top) XQOR_NOEXCEPT;
XQOR_API void XsAttach3FXXF(Widget w1, Widget w2, Widget w3) XQOR_NOEXCEPT;
XQOR_API void XsAttach3XXXF(Widget w1, Widget w2, Widget w3) XQOR_NOEXCEPT;
/* A column of count widgets across the form, stacked from its top, the last
 * one reaching its bottom; with count <= 0 only the bottom of list[0]. */
XQOR_API void XsAttach1nFFFB(Widget* list, short count) XQOR_NOEXCEPT;

XQOR_API void XsOffsetsLXXX(Widget w, short left) XQOR_NOEXCEPT;
XQOR_API void XsOffsetsXTXX(Widget w, short top) XQOR_NOEXCEPT;
XQOR_API void XsOffsetsXXRX(Widget w, short right) XQOR_NOEXCEPT;
XQOR_API void XsOffsetsXXXB(Widget w, short bottom) XQOR_NOEXCEPT;
XQOR_API void XsOffsetsLTRB(Widget w, short left, short top, short right, short bottom) XQOR_NOEXCEPT;
XQOR_API void XsOffsetsLXRB(Widget w, short left, short right, short bottom) XQOR_NOEXCEPT;
XQOR_API void XsOffsetsLTXX(Widget w, short left, short top) XQOR_NOEXCEPT;
XQOR_API void XsOffsetsXTRX(Widget w, short top, short right) XQOR_NOEXCEPT;

XQOR_END_DECLS

#endif /* OSTRANE_XQOR_ATTACH_H */
