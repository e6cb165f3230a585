/* libxqor: one-call builders of the Motif widget groups that the suite's
 * dialogs repeat, the child-name builders that let resource files address
 * every child, and the coverage texts of a scan task.
 * SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef OSTRANE_XQOR_H
#define OSTRANE_XQOR_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "xqor_attach.h"
#include "xqor_export.h"

XQOR_BEGIN_DECLS

/* Coverage texts and widget names ---------------------------------------- */

/* The azimuth or elevation coverage of a scan mode as a translated text
 * (free() it); angles holds count Bin2 angles in the low 16 bits of each
 * element. Null when the text cannot be made. */
XQOR_API char* sazimuth_text(short mode, short count, const uint32_t* angles) XQOR_NOEXCEPT;
XQOR_API char* selevation_text(short mode, short count, const uint32_t* angles) XQOR_NOEXCEPT;

/* 1-based position of the first selected item of an XmList, 0 for none. */
XQOR_API int ixslistpos_f(Widget list) XQOR_NOEXCEPT;
/* XmNtopItemPosition and XmNitemCount, cut to 16 bits. */
XQOR_API short ixslisttop_f(Widget list) XQOR_NOEXCEPT;
XQOR_API short ixslistcnt_f(Widget list) XQOR_NOEXCEPT;

/* prefix + suffix in a static buffer of 80 bytes, cut to 79 characters. */
XQOR_API char* pstrcat(const char* prefix, const char* suffix) XQOR_NOEXCEPT;
/* prefix + index (0 to 99, decimal) in a second static buffer of 96 bytes;
 * a longer prefix is cut so that the digits fit, an index outside 0-99
 * gives the prefix alone. */
XQOR_API char* pstridx(const char* prefix, int index) XQOR_NOEXCEPT;

/* Binds the common text domain below ZARN_ROOT/bin/nls/. */
XQOR_API void xqor_lib_nls_init(void) XQOR_NOEXCEPT;

/* Time-entry popups -------------------------------------------------------- */

/* A hidden transient shell named shell_name holding a form of step buttons,
 * a text field named text_name and an OK button; every one of them calls cb
 * with its action code ("hi", "hd", "mi", ... "txt", "ok", "no"). */
XQOR_API void XsCreateHHmmPop(Widget parent, Widget* shell, const char* shell_name, Widget* text,
                              const char* text_name, XtCallbackProc cb) XQOR_NOEXCEPT;
XQOR_API void XsCreateHHmmssPop(Widget parent, Widget* shell, const char* shell_name, Widget* text,
                                const char* text_name, XtCallbackProc cb) XQOR_NOEXCEPT;
XQOR_API void XsCreateHHmmssNonePop(Widget parent, Widget* shell, const char* shell_name, Widget* text,
                                    const char* text_name, XtCallbackProc cb) XQOR_NOEXCEPT;
XQOR_API void XsCreateHHmmddmoyyPop(Widget parent, Widget* shell, const char* shell_name, Widget* text,
                                    const char* text_name, XtCallbackProc cb) XQOR_NOEXCEPT;
/* As above, with the window title and the OK label given (in the locale's
 * encoding, already translated). */
XQOR_API void XsCreateHHmmPopMultiLang(Widget parent, Widget* shell, const char* shell_name,
                                       const char* title, const char* ok_text, Widget* text,
                                       const char* text_name, XtCallbackProc cb) XQOR_NOEXCEPT;
XQOR_API void XsCreateHHmmssPopMultiLang(Widget parent, Widget* shell, const char* shell_name,
                                         const char* title, const char* ok_text, Widget* text,
                                         const char* text_name, XtCallbackProc cb) XQOR_NOEXCEPT;
XQOR_API void XsCreateHHmmddmoyyPopMultiLang(Widget parent, Widget* shell, const char* shell_name,
                                             const char* title, const char* ok_text, Widget* text,
                                             const char* text_name, XtCallbackProc cb) XQOR_NOEXCEPT;

/* Option menus, button rows and text rows ---------------------------------- */

/* Filled label, menu bar, cascade button, pulldown, text field. */
typedef Widget xspdwtxt_widgets[5];
/* Filled label, push button, text. */
typedef Widget xsbtn_txt_widgets[3];
/* Made by XsCreateBTNTXT with XtMalloc; the caller XtFree()s it once the
 * widgets are destroyed. */
typedef struct xsbtntxt_rec {
    Widget lab;
    Widget btn;
    Widget txt;
    XtCallbackProc callback;
} xsbtntxt_rec;

XQOR_API Widget XsCreateOptMnu(Widget parent, const char* prefix, Widget* buttons, int count,
                               XtCallbackProc cb) XQOR_NOEXCEPT;
/* A null label gives "Missing". */
XQOR_API Widget XsCreateOptMnuMultiLang(Widget parent, const char* prefix, Widget* buttons, int count,
                                        const char* const* labels, XtCallbackProc cb) XQOR_NOEXCEPT;
XQOR_API Widget XsCreateOText(Widget parent, const char* name) XQOR_NOEXCEPT;
XQOR_API Widget XsCreateOText1(Widget parent, const char* name) XQOR_NOEXCEPT;
XQOR_API Widget XsCreateBtnsPdw(Widget parent, const char* name, int post_from, int count,
                                XtCallbackProc cb) XQOR_NOEXCEPT;
XQOR_API Widget XsCreateBtnsPdwMultiLang(Widget parent, const char* name, int post_from, int count,
                                         const char* const* labels, XtCallbackProc cb) XQOR_NOEXCEPT;
/* kinds: one Motif button type (XmPUSHBUTTON, XmTOGGLEBUTTON, ...) a button. */
XQOR_API Widget XsCreateTBtnsPdw(Widget parent, const char* name, int post_from, unsigned char* kinds,
                                 int count, XtCallbackProc cb) XQOR_NOEXCEPT;
XQOR_API Widget XsCreateTBtnsPdwMultiLang(Widget parent, const char* name, int post_from,
                                          unsigned char* kinds, int count, int label_count,
                                          const char* const* labels, XtCallbackProc cb) XQOR_NOEXCEPT;
XQOR_API Widget XsCreateBtnsPop(Widget parent, const char* name, int count, XtCallbackProc cb) XQOR_NOEXCEPT;
XQOR_API Widget XsCreateBtnsPopMultiLang(Widget parent, const char* name, int count,
                                         const char* const* labels, XtCallbackProc cb) XQOR_NOEXCEPT;
XQOR_API Widget XsCreateBtn1Pdw(Widget parent, const char* prefix, int count,
                                XtCallbackProc cb) XQOR_NOEXCEPT;
XQOR_API Widget XsCreatePBTN(Widget parent, const char* name, XtCallbackProc cb) XQOR_NOEXCEPT;
XQOR_API Widget XsCreatePBTNMultiLang(Widget parent, const char* name, const char* label,
                                      XtCallbackProc cb) XQOR_NOEXCEPT;
XQOR_API Widget XsCreateBtnBar(Widget parent, const char* prefix) XQOR_NOEXCEPT;
XQOR_API void XsCreatePDW_TXT(Widget parent, xspdwtxt_widgets widgets, const char* prefix, int count,
                              XtCallbackProc btn_cb, XtCallbackProc txt_cb) XQOR_NOEXCEPT;
XQOR_API void XsCreatePDW_TXTMultiLang(Widget parent, const char* label, xspdwtxt_widgets widgets,
                                       const char* prefix, int count, const char* const* labels,
                                       XtCallbackProc btn_cb, XtCallbackProc txt_cb) XQOR_NOEXCEPT;
XQOR_API void XsCreateSize_PDW_TXT(Widget parent, xspdwtxt_widgets widgets, const char* prefix, int count,
                                   int width, int height, XtCallbackProc btn_cb) XQOR_NOEXCEPT;
XQOR_API void XsCreateSize_PDW_TXTMultiLang(Widget parent, const char* label, xspdwtxt_widgets widgets,
                                            const char* prefix, int count, const char* const* labels,
                                            int width, int height, XtCallbackProc btn_cb) XQOR_NOEXCEPT;
XQOR_API void XsCreateBTN_TXT(Widget parent, xsbtn_txt_widgets widgets, const char* prefix,
                              XtCallbackProc btn_cb, XtCallbackProc txt_cb) XQOR_NOEXCEPT;
XQOR_API void XsCreateBTN_TXTMultiLang(Widget parent, const char* label, xsbtn_txt_widgets widgets,
                                       const char* prefix, XtCallbackProc btn_cb,
                                       XtCallbackProc txt_cb) XQOR_NOEXCEPT;
XQOR_API void XsCreateBTN_OTXT(Widget parent, xsbtn_txt_widgets widgets, const char* prefix,
                               XtCallbackProc btn_cb) XQOR_NOEXCEPT;
XQOR_API void XsCreateBTN_OTXTMultiLang(Widget parent, const char* label, xsbtn_txt_widgets widgets,
                                        const char* prefix, XtCallbackProc btn_cb) XQOR_NOEXCEPT;
/* cb receives the tag "btn" or "txt" as client data. */
XQOR_API xsbtntxt_rec* XsCreateBTNTXT(Widget parent, const char* prefix, XtCallbackProc cb) XQOR_NOEXCEPT;

XQOR_API void XsSetLabel(Widget w, const char* text) XQOR_NOEXCEPT;
XQOR_API void XsSetPromptText(Widget box, const char* text) XQOR_NOEXCEPT;
/* first, two blanks, second and third, cut to 135 characters. */
XQOR_API void XsSetTitle(Widget w, const char* first, const char* second, const char* third) XQOR_NOEXCEPT;
/* Labels "button_0" ... of a simple menu from the blank-separated words of
 * text (terminators are written into it); at most 40 buttons. */
XQOR_API void XsSetPdwBtnsLabs(Widget menu, char* text, short count) XQOR_NOEXCEPT;
XQOR_API void XsSetEditable(Widget text) XQOR_NOEXCEPT;
XQOR_API void XsSetNonEditable(Widget text) XQOR_NOEXCEPT;
XQOR_API void XsSetOption(Widget option_menu, Widget button) XQOR_NOEXCEPT;
/* Appends one item a blank-separated word of text (terminators are written
 * into it); the number of items added. */
XQOR_API int XsStrToList(Widget list, char* text) XQOR_NOEXCEPT;

/* List boxes ---------------------------------------------------------------- */

/* Made with XtMalloc; freed by the boxes that close themselves. */
typedef struct xsflb_rec {
    Widget frm;
    Widget lst;
    Widget ebt;
    XtCallbackProc callback;
} xsflb_rec;

#define XSFOLB_MAX_OPTIONS 25
typedef struct xsfolb_rec {
    Widget frm;
    Widget opt;
    Widget pdw;
    Widget btn[XSFOLB_MAX_OPTIONS];
    Widget lst;
    Widget ebt;
    XtCallbackProc callback;
} xsfolb_rec;

/* cb receives the tag "lst", "end" or "opt" as client data. */
XQOR_API xsflb_rec* XsCreateFLB(Widget parent, const char* prefix, XtCallbackProc cb) XQOR_NOEXCEPT;
XQOR_API xsflb_rec* XsCreateFLBMultiLang(Widget parent, const char* prefix, const char* exit_label,
                                         XtCallbackProc cb) XQOR_NOEXCEPT;
XQOR_API xsflb_rec* XsCreateFLBNoExit(Widget parent, const char* prefix, XtCallbackProc cb) XQOR_NOEXCEPT;
XQOR_API xsflb_rec* XsCreateFLBNoExitMultiLang(Widget parent, const char* prefix, const char* exit_label,
                                               XtCallbackProc cb) XQOR_NOEXCEPT;
XQOR_API xsflb_rec* XsCreateFLBNoDestroy(Widget parent, const char* prefix, XtCallbackProc cb) XQOR_NOEXCEPT;
XQOR_API xsflb_rec* XsCreateFLBNoDestroyMultiLang(Widget parent, const char* prefix, const char* exit_label,
                                                  XtCallbackProc cb) XQOR_NOEXCEPT;
XQOR_API xsflb_rec* XsCreateDFLB(Widget parent, const char* prefix, XtCallbackProc cb) XQOR_NOEXCEPT;
XQOR_API xsfolb_rec* XsCreateFOLB(Widget parent, const char* prefix, int count,
                                  XtCallbackProc cb) XQOR_NOEXCEPT;
XQOR_API xsfolb_rec* XsCreateDFOLB(Widget parent, const char* prefix, int count,
                                   XtCallbackProc cb) XQOR_NOEXCEPT;
XQOR_API xsfolb_rec* XsCreateDFOLBMultiLang(Widget parent, const char* prefix, const char* title, int count,
                                            XtCallbackProc cb) XQOR_NOEXCEPT;

/* The option forms' handlers; client data is the xsfolb_rec. */
XQOR_API void xsfolb_opt_cbf(Widget w, XtPointer rec, XtPointer call) XQOR_NOEXCEPT;
XQOR_API void xsfolb_lst_cbf(Widget w, XtPointer rec, XtPointer call) XQOR_NOEXCEPT;
XQOR_API void xsfolb_ebt_cbf(Widget w, XtPointer rec, XtPointer call) XQOR_NOEXCEPT;
XQOR_API void xsdfolb_opt_cbf(Widget w, XtPointer rec, XtPointer call) XQOR_NOEXCEPT;
XQOR_API void xsdfolb_lst_cbf(Widget w, XtPointer rec, XtPointer call) XQOR_NOEXCEPT;
XQOR_API void xsdfolb_ebt_cbf(Widget w, XtPointer rec, XtPointer call) XQOR_NOEXCEPT;

XQOR_END_DECLS

#endif /* OSTRANE_XQOR_H */
