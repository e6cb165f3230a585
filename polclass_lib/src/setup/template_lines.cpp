// The comment lines of the configuration file template, in the order op 6
// writes them, grouped by the item, member or section they stand before.
// A line with a second text has an S-band wording of its own; no other
// line names the band.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "setup/template_lines.hpp"

#include <array>

namespace zarn::polclass::detail {

namespace {

// The three lengths mark the level of a heading: SEP80 stands over groups of the top section,
// SEP79 over Quality and the preclassifier, SEP68 over the four classifiers that follow. They are
// macros so that they can stand among the literals of the arrays, and are undefined again after
// kGroups.
#define SEP80 "# ================================================================================"
#define SEP79 "# ==============================================================================="
#define SEP68 "# ===================================================================="

using Lines = std::span<const TemplateLine>;

// Top section ------------------------------------------------------------

constexpr TemplateLine kName[] = {
    {"# ==================== SNB/ZARN Pelvane configuration file (C-band) ==============",
     "# ==================== SNB/ZARN Pelvane configuration file (S-band) ============="},
    {"# Pelvane: name of this configuration"},
    {"# A descriptive name of at most 15 characters, saved in the ingest header:"},
};
// The text says 1 yes and 0 no for the whole menu, but it is keyed to bRunQuality alone and so
// stands once, before the first switch.
constexpr TemplateLine kRunQuality[] = {
    {""},
    {SEP80},
    {"# Main algorithm menu: activate algorithms by selecting 1 yes, 0 no"},
    {"# Activate the quality actions of block Quality:"},
};
// The codes are built by digit: units 2 adds the meteo classifiers, tens 2 is precipitation, 1
// melting and 3 both, hundreds 2 is the stratiform/convective classifier. So 231 is 200 + 30 + 1:
// cell, precipitation and melting, without meteo. The long entries are two adjacent literals
// joined into one text; a comma between them would turn the second half into the S-band wording.
constexpr TemplateLine kMethods[] = {
    {"# Identification algorithms to run:"},
    {"#   1: the preclassifier only, the JPOLE algorithm of meteo against bio against clutter/AP echo"},
    {"#   2: the meteo classifiers, with the preclassifier mask"},
    {"#  21: the precipitation classifier (JPOLE warm rain algorithm), with the preclassifier mask"},
    {"#  22: meteo classifiers and precipitation classifier, with the preclassifier mask"},
    {"# 201: the classifier of stratiform and convective rain (volume level), with the preclassifier mask"},
    {"# 202: meteo classifiers and stratiform/convective classifier, with the preclassifier mask"},
    {"# 221: precipitation and stratiform/convective classifiers, with the preclassifier mask"},
    {"# 222: precipitation, meteo and stratiform/convective classifiers, with the preclassifier mask"},
    {"#  11: the classifier of melting precipitation, with the preclassifier mask"},
    {"#  12: meteo classifiers and melting/non-melting classifier, with the preclassifier mask"},
    {"#  31: precipitation and melting/non-melting classifiers, with the preclassifier mask"},
    {"#  32: meteo, precipitation and melting/non-melting classifiers, with the preclassifier mask"},
    {"# 231: precipitation, stratiform/convective and melting/non-melting classifiers, with the "
     "preclassifier mask"},
    {"# 232: meteo, precipitation, stratiform/convective and melting/non-melting classifiers, with the "
     "preclassifier mask"},
};
// The rule and the heading hang on sVersion, so the revision entries that follow read as part of
// the same group. If another item came first, the separator would have to move to that item's
// lines.
constexpr TemplateLine kVersion[] = {{""}, {SEP80}, {"# SNB/ZARN major version"}};
// Keyed to sRevision and kept to one line without a separator, because it continues the group that
// kVersion opens.
constexpr TemplateLine kRevision[] = {{"# SNB/ZARN revision"}};
constexpr TemplateLine kPolclassRevision[] = {{"# polclass running version"}};

// Section heads, written by the top path before it calls a block --------

constexpr TemplateLine kQualitySection[] = {{""}, {SEP79}, {"# Detailed data quality configurations"}};
// Found under the key "section" with the block name as the second part, whereas the block's own
// lines use the block name as the first part. The pair ("section", "Preclassifier") gives this
// head and ("Preclassifier", "iClassifierID") gives kPreId.
constexpr TemplateLine kPreSection[] = {
    {""}, {SEP79}, {"# Detailed configuration of the preclassifier"}, {""}};
// From here on the heads use the shorter rule, which sets the classifiers below Quality and the
// preclassifier in the written file.
constexpr TemplateLine kMeteoSection[] = {
    {""}, {SEP68}, {"# Detailed configuration of the CSU hydrometeor classifier"}, {""}};
constexpr TemplateLine kPrecipSection[] = {
    {""}, {SEP68}, {"# Detailed configuration of the JPOLE rain classifier"}, {""}};
// The wording names both classes of the cell classifier, as the block name CellClassifier does not
// tell a user of the file what is separated.
constexpr TemplateLine kCellSection[] = {
    {""},
    {SEP68},
    {"# Detailed configuration of the classifier of stratiform against convective precipitation"},
    {""}};
constexpr TemplateLine kMeltSection[] = {
    {""}, {SEP68}, {"# Detailed configuration of the classifier of melting/non-melting precipitation"}, {""}};

// Quality ------------------------------------------------------------------

constexpr TemplateLine kQualitySource[] = {
    {"# Input source of the melting-layer height:"},
    {"#   0 the latest melting-layer product (variable pattern, as uploaded to the acquisition)"},
    {"#   1 the explicit value of this file (next line)"},
    {"#   2 the value carried with reingested raw data, or the antenna's navigation record in acquisition"},
};
// The source text above points to "next line", which holds as long as iAux[1] directly follows
// iAux[0], as it does in kQualityItems. Signed metres agree with that item's range of -32767 to
// 32767.
constexpr TemplateLine kQualityHeight[] = {{"# Explicit melting-layer height, signed integer in metres:"}};
// The two values listed are the whole range of iAux[2], 0 to 1; a further mode needs both a line
// here and a wider range in kQualityItems.
constexpr TemplateLine kQualityMode[] = {
    {"# "},
    {"# Mode of input data quality considerations:"},
    {"#   0 only the inputs that pass the quality thresholds (recommended)"},
    {"#   1 all computed inputs (acquisition only)"},
};
// Keyed to OtherInputs[0] of Quality, the channel offset, and not to the item inside it, so the
// text comes before the whole nested input.
constexpr TemplateLine kQualityOffset[] = {
    {"# "},
    {"# Extra differential-reflectivity balance offset in dB, applied in reingest only:"},
};

// Preclassifier ------------------------------------------------------------

constexpr TemplateLine kPreId[] = {
    {"# Fixed features:"},
    {"# five input observables: Zh, Zdr, RhoHV, Zh texture, PhiDP texture"},
    {"# three output classes: clutter/anomalous propagation, biological, precipitation"},
    {"# rule strength: the sum of the memberships; class assignment by the largest rule strength"},
    {"# "},
    {"# Results packed as the precipitation classifier's field (bits 3 to 5 of DB_PELV, 16-bit form)?"},
    {"#   -1 no, the older layout;  1 yes"},
};
// The values are cumulative: 2 takes the unidentified and clutter, 3 takes those and biological.
// The first line tells the user that this choice matters for method 1 alone.
constexpr TemplateLine kPreMaxNonMeteo[] = {
    {"# With more than one method the later blocks read the outcomes as NoMet or precipitation."},
    {""},
    {"# With method 1 alone, the results that form the non-meteorological group:"},
    {"#   1 the unidentified"},
    {"#   2 also clutter"},
    {"#   3 also biological"},
};
// The codes here are one above the class columns of the parameter tables: clutter is 1 in this
// list but column 0 in dMBF. They agree with assign_classes {0, 1, 2, 3} of kPreFixed, in which
// the leading 0 is no class.
constexpr TemplateLine kPreNonMeteoId[] = {
    {"# Where the non-meteorological group goes:"},
    {"#   0 the ZARN/SNB threshold code"},
    {"#   1 clutter"},
    {"#   2 biological"},
    {"#   3 precipitation"},
};
// Keyed to dMinRS[0], so this one line heads the thresholds of the three classes; dMinRS[1] and
// dMinRS[2] have no group and get no text.
constexpr TemplateLine kPreMinRs[] = {{"# Class thresholds on rule strengths (recommended 0):"}};
// The preferred class is given as the plain class index, so clutter is 0 and precipitation 2. This
// differs by one from the codes of uiNonMeteoID just above, where precipitation is 3.
constexpr TemplateLine kPrePreferred[] = {
    {"# Polarimetric quality index, its preferred class:"},
    {"#   2 precipitation (default), 1 biological, 0 clutter"},
};
// With strengths 3 for the preferred class and 1 for the strongest other one the ratio is 3:
// formula 0 gives 3 and formula 1 gives 1 - 1/4 = 0.75. Formula 1 stays between 0 and 1 for
// non-negative strengths, and equal strengths give 0.5.
constexpr TemplateLine kPreFormula[] = {
    {"# Quality-index formula:"},
    {"#   1 the score 1 - 1/(1 + RSpref/max RS of the other classes), 0 the likelihood ratio"},
};
// Texture-1 is OtherInputs[0], so the number in the text is one above the index. The heads of the
// preclassifier's texture inputs refer back to these numbers, and a swap in kPreDerived would make
// them wrong.
constexpr TemplateLine kPreTexture1[] = {
    {""},
    {"# The preclassifier computes the textures of reflectivity and differential phase."},
    {"# Texture-1, input Zh:"},
    {"# range interval for averaging, in gates"},
};
// Texture-2 is OtherInputs[1]. Its averaging interval is separate from the one of Texture-1 and
// defaults to 10 gates against 5.
constexpr TemplateLine kPreTexture2[] = {
    {"# Texture-2, input PhiDP:"},
    {"# range interval for averaging, in gates"},
};
// Shared by the preclassifier, the meteo classifier and the melting classifier, so an edit shows
// in three sections. The rain and cell classifiers have longer arrays that end in the same
// heading.
constexpr TemplateLine kMbfInputs[] = {{""}, {"# MBFinputs and their use: "}};
// Shared by the preclassifier and the rain classifier; text that suits one of them alone needs an
// array of its own.
constexpr TemplateLine kOtherFlags[] = {{"# Other flags: none. "}};

// The head of a trapezoid input and its class lines.
constexpr TemplateLine kPreZh[] = {
    {"# Reflectivity in preclassifier:"},
    {"# input data: Zh, dBZ"},
    {"# JPOLE trapezoid MBF, added into the rule strength"},
    {"# defaults from table 1 of reference 1"},
    {"# Zh trapezoid MBF for clutter/AP:"},
};
// The last line already belongs to class 0. Head and first class line stand before the same item,
// dMBF[0][0], and a lookup returns a single group, so they have to be in one array. The later
// classes have separate arrays because their first corners are separate items.
constexpr TemplateLine kPreZdr[] = {
    {"# Differential reflectivity in preclassifier:"},
    {"# input data: Zdr, dB, with the channel offset applied, and Zh"},
    {"# JPOLE 2-D trapezoid MBF, added into the rule strength"},
    {"# Zdr trapezoid MBF for clutter/AP:"},
};
// RhoHV is a single-variable trapezoid, so after this head come just the class lines, without the
// range and coefficient lines that the Zdr input needs.
constexpr TemplateLine kPreRho[] = {
    {"# Cross correlation coefficient in preclassifier:"},
    {"# input data: RhoHV"},
    {"# JPOLE trapezoid MBF, added into the rule strength"},
    {"# defaults from table 1 of reference 1"},
    {"# RhoHV trapezoid MBF for clutter/AP:"},
};
// The input is the derived phase texture, not PhiDP itself, so its corners are in units of that
// texture; the averaging interval set under Texture-2 influences which values reach them.
constexpr TemplateLine kPrePhiTex[] = {
    {"# Differential phase texture in preclassifier:"},
    {"# input data: the texture of PhiDP (Texture-2)"},
    {"# JPOLE trapezoid MBF, added into the rule strength"},
    {"# defaults from table 1 of reference 1"},
    {"# PhiDP texture trapezoid MBF for clutter/AP:"},
};
// As with the phase texture, the corners apply to the averaged result of Texture-1, so a change of
// that interval can call for other corners.
constexpr TemplateLine kPreZhTex[] = {
    {"# Reflectivity texture in preclassifier:"},
    {"# input data: the texture of Zh (Texture-1)"},
    {"# JPOLE trapezoid MBF, added into the rule strength"},
    {"# defaults from table 1 of reference 1"},
    {"# Zh texture trapezoid MBF for clutter/AP:"},
};
// In an item name such as dMBF[0][1] the first index is the corner and the second the class. The
// line therefore stands before corner 0 of class 1 and covers the four corners of that class.
constexpr TemplateLine kZhBio[] = {{"# Zh trapezoid MBF for bio scatter:"}};
// Class 2 of the same input, placed before dMBF[0][2].
constexpr TemplateLine kZhPrecip[] = {{"# Zh trapezoid MBF for precipitation:"}};
constexpr TemplateLine kZdrBio[] = {{"# Zdr trapezoid MBF for bio scatter:"}};
// Precipitation is the one preclassifier class whose Zdr trapezoid moves with Zh, so after its
// corners kZdrRange, kZdrLeft and kZdrRight follow; clutter and biological have none of these.
constexpr TemplateLine kZdrPrecip[] = {{"# Zdr trapezoid MBF for precipitation:"}};
constexpr TemplateLine kRhoBio[] = {{"# RhoHV trapezoid MBF for bio scatter:"}};
constexpr TemplateLine kRhoPrecip[] = {{"# RhoHV trapezoid MBF for precipitation:"}};
constexpr TemplateLine kPhiTexBio[] = {{"# PhiDP texture trapezoid MBF for bio scatter:"}};
constexpr TemplateLine kPhiTexPrecip[] = {{"# PhiDP texture trapezoid MBF for precipitation:"}};
constexpr TemplateLine kZhTexBio[] = {{"# Zh texture trapezoid MBF for bio scatter:"}};
constexpr TemplateLine kZhTexPrecip[] = {{"# Zh texture trapezoid MBF for precipitation:"}};
// The polynomial dependence of a 2-D trapezoid on Zh.
constexpr TemplateLine kZdrRange[] = {
    {"# The trapezoid moves with Zh: each breakpoint is shifted by P0 + P1*Zh + P2*Zh^2 (+ P3*Zh^3),"},
    {"# Zh limited to the range below (dBZ):"},
};
// Zh is limited before it enters the polynomial: with the default limits a Zh of 90 counts as 80,
// and the left shift is -0.5 + 0.2 + 4.8 = 4.5. The left tail of -0.3 then lies at 4.2 dB.
constexpr TemplateLine kZdrLeft[] = {{"# Left tail coefficients P0 to P3 (the left shoulder is the same):"}};
// Index 2 in dP[c][2][0] is the right tail, matching corner 2 of the polynomial rows. At the limit
// of 80 dBZ the default right shift is 0.08 + 2.912 + 2.2848 = 5.2768 dB.
constexpr TemplateLine kZdrRight[] = {
    {"# Right tail coefficients P0 to P3 (the right shoulder is the same):"}};

// Meteorological classifier --------------------------------------------------

constexpr TemplateLine kMeteoNonMeteo[] = {
    {"# Fixed features:"},
    {"# five inputs: Zh, melting level, Zdr, Kdp, RhoHV"},
    {"# five application classes: rain, wet snow, snow, graupel/small hail, hail"},
    {"# hail-rain mixtures are considered; likely mixtures are assigned as hail"},
    {"# rule strength: the CSU sum/product hybrid; the result the class of the largest rule strength"},
    {"# rule-strength weights, melting level positive (summer): Zh 1, ML 1, Zdr 0.5, Kdp 0.25, RhoHV 0.25"},
    {"# rule-strength weights, melting level negative (winter): Zh 1, ML 0.333, Zdr 0.2333, Kdp 0.1, "
     "RhoHV 0.333"},
    {"# results packed as the meteo classifier's field, bits 0 to 2 of DB_PELV"},
    {""},
    {"# Only the bins that the preclassifier finds meteorological are considered;"},
    {"# the others are NoMet."},
    {"# Where NoMet and unclassified bins go: 0 the threshold code, 1 NoMet, or another class"},
};
// One line for the whole run of thresholds, since it is keyed to dMinRS[0]. Raising a threshold
// above 0 means that meteorological bins may stay without a class.
constexpr TemplateLine kMeteoMinRs[] = {
    {"# Class thresholds on rule strengths (recommended 0: every meteorological bin gets a CSU class):"}};

// The head of a CSU input: name, input data, function, the band's default
// line and the first class line.
constexpr TemplateLine kMeteoZh[] = {
    {"# Reflectivity in MeteoClassifiers:"},
    {"# input data: Zh, dBZ"},
    {"# CSU beta function"},
    {"# MBF: C-band, default settings:", "# MBF: S-band, default settings:"},
    {"# Zh beta MBF for rain: central value, width, slope"},
};
// This is the input that the melting classifier replaces by SNR, so its head and class lines serve
// the meteo classifier alone. The fourth line ends in a blank in both wordings, unlike the other
// heads; trimming it would change the written template.
constexpr TemplateLine kMeteoAltitude[] = {
    {"# Altitude in MeteoClassifiers:"},
    {"# input data: altitude; the melting-level estimate of the ZARN/SNB system is used"},
    {"# CSU beta(ML) function of altitude and melting level"},
    {"# MBF: C-band, default settings: ", "# MBF: S-band, default settings: "},
    {"# altitude beta MBF for rain: central value, width, slope"},
};
// The mark <Zh> is plain text: the lookup returns the stored line without putting a number in. It
// points the reader to the centre value that kPolyCentre introduces further down for the classes
// with polynomials.
constexpr TemplateLine kMeteoZdr[] = {
    {"# Differential reflectivity in MeteoClassifiers:"},
    {"# input data: Zdr, adjusted internally by the quality offset in reingest, with Zh"},
    {"# CSU 2-D beta function of Zh"},
    {"# MBF: C-band, default settings:", "# MBF: S-band, default settings:"},
    {"# Zdr beta MBF for rain at Zh=<Zh>: central value, width, slope"},
};
// The rain line refers to <Zh>, while the lines of the later classes in kKdpClass name the centre
// as a number, so those lines have to follow a change of the default centres.
constexpr TemplateLine kMeteoKdp[] = {
    {"# Specific differential phase in MeteoClassifiers:"},
    {"# input data: Kdp, with Zh"},
    {"# CSU 2-D beta function of Zh"},
    {"# MBF: C-band, default settings:", "# MBF: S-band, default settings:"},
    {"# Kdp beta MBF for rain at <Zh>: central value, width, slope"},
};
// RhoHV does not depend on Zh here, so no CSU_POLY groups go with this input. The doubled mark and
// the extra blank in the fourth line are part of the text in both wordings and differ from the
// other heads.
constexpr TemplateLine kMeteoRho[] = {
    {"# Cross correlation coefficient in MeteoClassifiers:"},
    {"# input data: RhoHV"},
    {"# CSU beta function"},
    {"# # MBF:  C-band, default settings:", "# # MBF:  S-band, default settings:"},
    {"# RhoHV beta MBF for rain: central value, width, slope"},
};
// The head is separate from kMeteoZh because it names the block, but the class lines that follow
// come from kZhClass in both blocks.
constexpr TemplateLine kMeltZh[] = {
    {"# Reflectivity in MeltClassifier:"},
    {"# input data: Zh, dBZ"},
    {"# CSU beta function"},
    {"# MBF: C-band, default settings:", "# MBF: S-band, default settings:"},
    {"# Zh beta MBF for rain: central value, width, slope"},
};
// SNR takes the place that altitude has in the meteo classifier; the other four inputs are the
// same in both blocks. Its class lines therefore come from kSnrClass.
constexpr TemplateLine kMeltSnr[] = {
    {"# SNR in MeltClassifier:"},
    {"# input data type: SNR, dB"},
    {"# CSU beta function"},
    {"# MBF: C-band, default settings:", "# MBF: S-band, default settings:"},
    {"# SNR beta MBF for rain: central value, width, slope"},
};
// Same text as kMeteoZdr apart from the block name. The two arrays are independent, so a
// correction of the shared wording has to be made in both.
constexpr TemplateLine kMeltZdr[] = {
    {"# Differential reflectivity in MeltClassifier:"},
    {"# input data: Zdr, adjusted internally by the quality offset in reingest, with Zh"},
    {"# CSU 2-D beta function of Zh"},
    {"# MBF: C-band, default settings:", "# MBF: S-band, default settings:"},
    {"# Zdr beta MBF for rain at Zh=<Zh>: central value, width, slope"},
};
// The class lines after this head are those of kKdpClass, with the same centres in words as in the
// meteo classifier; different centres for one block would need a table of its own.
constexpr TemplateLine kMeltKdp[] = {
    {"# Specific differential phase in MeltClassifier:"},
    {"# input data: Kdp, with Zh"},
    {"# CSU 2-D beta function of Zh"},
    {"# MBF: C-band, default settings:", "# MBF: S-band, default settings:"},
    {"# Kdp beta MBF for rain at <Zh>: central value, width, slope"},
};
// Pairs with kMeteoRho in the same way and ends in the rain line, as kRhoClass starts at wet snow.
constexpr TemplateLine kMeltRho[] = {
    {"# Cross correlation coefficient in MeltClassifier:"},
    {"# input data: RhoHV"},
    {"# CSU beta function"},
    {"# # MBF:  C-band, default settings:", "# # MBF:  S-band, default settings:"},
    {"# RhoHV beta MBF for rain: central value, width, slope"},
};

// Class lines of the CSU inputs, classes 1 to 5.
constexpr TemplateLine kZhClass[5][1] = {{{"# Zh beta MBF for wet snow."}},
                                         {{"# Zh beta MBF for snow."}},
                                         {{"# Zh beta MBF for graupel/small hail."}},
                                         {{"# Zh beta MBF for large hail."}},
                                         {{"# Zh beta MBF for rain+hail mixture."}}};
// Element i belongs to class i + 1, because class 0, rain, is covered by the head: element 0
// stands before dMBF[0][1]. The inner dimension of 1 makes an element an array of one line, which
// converts to Lines just as the longer arrays do.
constexpr TemplateLine kAltitudeClass[5][1] = {{{"# altitude beta MBF for wet snow."}},
                                               {{"# altitude beta MBF for snow."}},
                                               {{"# altitude beta MBF for graupel/small hail."}},
                                               {{"# altitude beta MBF for hail."}},
                                               {{"# altitude beta MBF for rain+hail mixture."}}};
// Used by the melting classifier alone, with the same class order as the other four tables; the
// order must stay, since CSU_CLASSES assigns the texts by position.
constexpr TemplateLine kSnrClass[5][1] = {{{"# SNR beta MBF for wet snow."}},
                                          {{"# SNR beta MBF for snow."}},
                                          {{"# SNR beta MBF for graupel/small hail."}},
                                          {{"# SNR beta MBF for hail."}},
                                          {{"# SNR beta MBF for rain+hail mixture."}}};
// Shared by the meteo and the melting classifier. No line has an S-band wording, so both bands
// show the same text.
constexpr TemplateLine kRhoClass[5][1] = {{{"# RhoHV beta MBF for wet snow."}},
                                          {{"# RhoHV beta MBF for snow."}},
                                          {{"# RhoHV beta MBF for graupel/small hail."}},
                                          {{"# RhoHV beta MBF for hail."}},
                                          {{"# RhoHV beta MBF for rain+hail mixture."}}};
// The snow line has no "at Zh=<Zh>" because snow is the class without a polynomial: the Zdr groups
// call CSU_POLY for classes 0, 1, 3, 4 and 5 and leave out 2. The two hail lines also announce a
// weight before the function parameters.
constexpr TemplateLine kZdrClass[5][1] = {{{"# Zdr beta MBF for wet snow at Zh=<Zh>."}},
                                          {{"# Zdr beta MBF for snow."}},
                                          {{"# Zdr beta MBF for graupel/small hail at Zh=<Zh>."}},
                                          {{"# Zdr weight and beta MBF for hail at Zh=<Zh>."}},
                                          {{"# Zdr weight and beta MBF for rain+hail mixture at Zh=<Zh>."}}};
// The centres are written into the words, and for graupel and the mixture they differ by band:
// 42.5 against 37.5 dB and 60 against 57.5 dB. Those two entries have a second text for that
// reason. Lines for wet snow, snow and hail name a centre too, although CSU_POLY is called for
// classes 0, 3 and 5 alone.
constexpr TemplateLine kKdpClass[5][1] = {{{"# Kdp beta MBF for wet snow at 25 dB."}},
                                          {{"# Kdp beta MBF for snow at 17.5 dB."}},
                                          {{"# Kdp beta MBF for graupel/small hail at 42.5 dB.",
                                            "# Kdp beta MBF for graupel/small hail at 37.5 dB."}},
                                          {{"# Kdp weight and beta MBF for hail at 57.5 dB."}},
                                          {{"# Kdp weight and beta MBF for rain+hail mixture at 60 dB.",
                                            "# Kdp weight and beta MBF for rain+hail mixture at 57.5 dB."}}};
// Before <Zh> of a class with polynomials, and before its coefficients.
constexpr TemplateLine kPolyCentre[] = {
    {"# polynomial dependence of the class's MBF on Zh - <Zh>:"},
    {"# <Zh> the centre, and the Zh range around it in which the polynomial applies:"},
};
// These polynomials start at the first order and have no constant term, so at Zh = <Zh> the shift
// is zero and the function has its listed parameters. The trapezoid polynomials of the JPOLE
// inputs differ: they start with the constant P0 and use Zh itself.
constexpr TemplateLine kPolyCoefficients[] = {
    {"# polynomial coefficients of the first to fourth order, then the min/max constraints:"}};

// Precipitation classifier ----------------------------------------------------

constexpr TemplateLine kPrecipNonMeteo[] = {
    {"# Fixed features:"},
    {"# five input observables: Zh, Zdr, RhoHV, Zh texture, PhiDP texture"},
    {"# four output classes: light, moderate, heavy precipitation, large drops"},
    {"# rule strength: the sum of the memberships; class assignment by the largest rule strength"},
    {"# results packed as the precipitation classifier's field, bits 3 to 5 of DB_PELV"},
    {""},
    {"# Only the bins that the preclassifier finds meteorological are considered;"},
    {"# other bins stay unchanged."},
    {"# Where new unclassified outputs go: 0 the threshold code, 1 clutter, or a precipitation class"},
};
// A single line before dMinRS[0] heads the thresholds of the four rain classes.
constexpr TemplateLine kPrecipMinRs[] = {{"# Class thresholds on rule strengths:"}};
// This array replaces kMbfInputs for the rain classifier, to say where the textures belong. The
// block has .derived = 0 and so no texture settings of its own; the ones that act on it are those
// of the preclassifier.
constexpr TemplateLine kPrecipInputs[] = {
    {""},
    {"# The precipitation classifier uses the textures of reflectivity and differential phase."},
    {""},
    {"# MBFinputs and their use: "},
};
// Light precipitation is class 0 and sits in the head; the three further classes come from
// kRainClass[0].
constexpr TemplateLine kRainZh[] = {
    {"# Reflectivity in rain classifier:"},
    {"# input data: Zh, dBZ"},
    {"# JPOLE trapezoid MBF, added into the rule strength"},
    {"# defaults from table 2 of reference 2"},
    {"# Zh trapezoid MBF for light precipitation:"},
};
// The head names Zh as a second input because it moves the trapezoid. In contrast to the
// preclassifier, the range and coefficient lines follow for every one of the four classes, through
// RAIN_ZDR(0) to RAIN_ZDR(3).
constexpr TemplateLine kRainZdr[] = {
    {"# Differential reflectivity in rain classifier:"},
    {"# input data: Zdr, dB, with the channel offset applied, and Zh"},
    {"# JPOLE 2-D trapezoid MBF, added into the rule strength"},
    {"# Zdr trapezoid MBF for light precipitation:"},
};
// The default corners are the same as those of the precipitation class in the preclassifier: 0.85,
// 0.97, 1 and 1.01.
constexpr TemplateLine kRainRho[] = {
    {"# Cross correlation coefficient in rain classifier:"}, {"# input data: RhoHV"},
    {"# JPOLE trapezoid MBF, added into the rule strength"}, {"# defaults from table 1 of reference 1"},
    {"# RhoHV trapezoid MBF for light precipitation:"},
};
// The averaging interval behind this input is set under OtherInputs[1] of the preclassifier, so
// changing it there affects both blocks.
constexpr TemplateLine kRainPhiTex[] = {
    {"# Differential phase texture in rain classifier:"},
    {"# input data: the texture of PhiDP, computed by the preclassifier"},
    {"# JPOLE trapezoid MBF, added into the rule strength"},
    {"# defaults from table 1 of reference 1"},
    {"# PhiDP texture trapezoid MBF for light precipitation:"},
};
// Likewise tied to OtherInputs[0] of the preclassifier, the Zh averaging interval.
constexpr TemplateLine kRainZhTex[] = {
    {"# Reflectivity texture in rain classifier:"},
    {"# input data: the texture of Zh, computed by the preclassifier"},
    {"# JPOLE trapezoid MBF, added into the rule strength"},
    {"# defaults from table 1 of reference 1"},
    {"# Zh texture trapezoid MBF for light precipitation:"},
};
// The first index selects the input: 0 Zh, 1 RhoHV, 2 PhiDP texture, 3 Zh texture. It is not the
// position in kPrecipInputs, since Zdr is left out and has its own table. The second index is the
// class less 1, so kRainClass[1][2] is the RhoHV line for large drops and stands before
// dMBF[0][3].
constexpr TemplateLine kRainClass[4][3][1] = {
    {{{"# Zh trapezoid MBF for moderate precipitation:"}},
     {{"# Zh trapezoid MBF for heavy precipitation:"}},
     {{"# Zh trapezoid MBF for large drops:"}}},
    {{{"# RhoHV trapezoid MBF for moderate precipitation:"}},
     {{"# RhoHV trapezoid MBF for heavy precipitation:"}},
     {{"# RhoHV trapezoid MBF for large drops:"}}},
    {{{"# PhiDP texture trapezoid MBF for moderate precipitation:"}},
     {{"# PhiDP texture trapezoid MBF for heavy precipitation:"}},
     {{"# PhiDP texture trapezoid MBF for large drops:"}}},
    {{{"# Zh texture trapezoid MBF for moderate precipitation:"}},
     {{"# Zh texture trapezoid MBF for heavy precipitation:"}},
     {{"# Zh texture trapezoid MBF for large drops:"}}},
};
// Kept apart from kRainClass because the Zdr groups are written out singly in kGroups; index 0 is
// class 1, moderate precipitation.
constexpr TemplateLine kRainZdrClass[3][1] = {{{"# Zdr trapezoid MBF for moderate precipitation:"}},
                                              {{"# Zdr trapezoid MBF for heavy precipitation:"}},
                                              {{"# Zdr trapezoid MBF for large drops:"}}};

// Cell classifier ------------------------------------------------------------

constexpr TemplateLine kCellMinRs[] = {
    {"# Fixed features:"},
    {"# convective check from the pair of Zh and height relative to the 0 degC isotherm"},
    {"# rule strength: the sum of the memberships over a column of bins"},
    {"# results packed as the cell classifier's field, bits 6 and 7 of DB_PELV"},
    {""},
    {"# Only the bins that the preclassifier finds meteorological are considered;"},
    {"# other bins are set to the threshold code."},
    {"# Rule-strength threshold of the convective class:"},
    {"# a column whose rule strength passes it is convective"},
};
// A column takes its bins from all sweeps of a volume, so its sum is not complete until the
// highest elevation is in. This is why the method list calls this classifier a volume-level one.
constexpr TemplateLine kCellInputs[] = {
    {""},
    {"# The cell classifier considers columns of bins:"},
    {"# the bins of one azimuth and range over the sweeps of a volume,"},
    {"# from the lowest to the highest elevation;"},
    {"# a column is convective when its rule strength passes the threshold."},
    {""},
    {"# MBFinputs and their use: "},
};
// The corner below this head is 25 dBZ by default and 35 in the S band, so full strength starts at
// 30 or 40. The text gives the 5 dBZ step because the other three Zh corners are derived and do
// not appear as items.
constexpr TemplateLine kCellZh[] = {
    {"# Reflectivity&Height in cell classifier:"},
    {"# inputs: Zh, dBZ,"},
    {"# and the height relative to the current 0 degC isotherm, km"},
    {"# function: the 2-D product of a trapezoid in Zh and one in height,"},
    {"# summed over the column into the rule strength"},
    {"# minimum Zh for convection, dBZ"},
    {"# (full strength 5 dBZ above it):"},
};
// Stands before dMBF[4][0], the first height corner, as rows 0 to 3 belong to Zh. The default of 0
// km gives zero strength at the isotherm itself and full strength from 1 km above it.
constexpr TemplateLine kCellHeight[] = {
    {"# minimum height relative to the 0 degC isotherm, km"},
    {"# (full strength 1 km higher):"},
};

// Melting-layer classifier ----------------------------------------------------

constexpr TemplateLine kMeltNonMeteo[] = {
    {"# Fixed features:"},
    {"# five inputs: Zh, SNR, Zdr, Kdp, RhoHV"},
    {"# five application classes: rain, wet snow, snow, graupel/small hail, hail"},
    {"# wet snow is read as melting, all other classes as non-melting"},
    {"# rule strength: the CSU sum/product hybrid; the result the class of the largest rule strength"},
    {"# rule-strength weights, melting level positive (summer): Zh 1, ML 1, Zdr 0.5, Kdp 0.25, RhoHV 0.25"},
    {"# rule-strength weights, melting level negative (winter): Zh 1, ML 0.333, Zdr 0.2333, Kdp 0.1, "
     "RhoHV 0.333"},
    {"# results packed as the melting-layer classifier's field, bits 8 and 9 of DB_PELV"},
    {""},
    {"# Only the bins that the preclassifier finds meteorological are considered;"},
    {"# the others are thresholded."},
    {"# Where they and unclassified bins go: 0 the threshold code, 2 melting, 3 non-melting"},
};
// Same words as kPrecipMinRs but a separate array, so the two blocks can be reworded
// independently.
constexpr TemplateLine kMeltMinRs[] = {{"# Class thresholds on rule strengths:"}};

// One entry of the lookup table: a key of two strings and the lines that belong to it.
struct Group {
    // Holds "top", "section", the name of a block or the name of an input. Input names include
    // their block, as in "Reflectivity in rain classifier", which keeps equal item names such as
    // dMBF[0][0] apart.
    std::string_view where;
    // Holds an item, a member such as MBFinputs[0], or the block name when where is "section". It
    // is compared as text, so the indices must be spelled exactly as the caller spells them;
    // "dMBF[0] [1]" would not match.
    std::string_view at;
    // A view that owns nothing: it points into the constant arrays above, which last for the whole
    // run of the program.
    Lines lines;
};

// The lines of the CSU inputs of both blocks: head, then a line before the
// first parameter of each further class; the 2-D inputs also the lines of
// their polynomial classes.
#define CSU_CLASSES(name, classes)                                                                           \
    {name, "dMBF[0][1]", classes[0]}, {name, "dMBF[0][2]", classes[1]}, {name, "dMBF[0][3]", classes[2]},    \
        {name, "dMBF[0][4]", classes[3]}, {                                                                  \
        name, "dMBF[0][5]", classes[4]                                                                       \
    }
// The argument is turned into text by #c, so it must be a bare digit: CSU_POLY(name, 3) yields the
// keys "dMBF[3][3]" and "dP[3][0][0]". The first 3 in dMBF is the parameter row of the centre and
// is fixed; the class comes second in dMBF but first in dP. A named constant as argument would put
// its name into the key.
#define CSU_POLY(name, c)                                                                                    \
    {name, "dMBF[3][" #c "]", kPolyCentre}, {                                                                \
        name, "dP[" #c "][0][0]", kPolyCoefficients                                                          \
    }
// Gives the groups of classes 1 to 3 of one rain input, while class 0 is left to the head. Here i
// is an ordinary index into kRainClass and must fit the input named beside it; the compiler cannot
// notice a wrong pair.
#define RAIN_CLASSES(name, i)                                                                                \
    {name, "dMBF[0][1]", kRainClass[i][0]}, {name, "dMBF[0][2]", kRainClass[i][1]}, {                        \
        name, "dMBF[0][3]", kRainClass[i][2]                                                                 \
    }
// Makes three groups for one class: the Zh limits before dMBF[4][c], the left tail before
// dP[c][0][0] and the right tail before dP[c][2][0]. No groups exist for dP[c][1] and dP[c][3], as
// the shoulders use the coefficients of their tails. The last group has no comma after it; the
// caller writes it.
#define RAIN_ZDR(c)                                                                                          \
    {"Differential reflectivity in rain classifier", "dMBF[4][" #c "]", kZdrRange},                          \
        {"Differential reflectivity in rain classifier", "dP[" #c "][0][0]", kZdrLeft}, {                    \
        "Differential reflectivity in rain classifier", "dP[" #c "][2][0]", kZdrRight                        \
    }

// Entries are found by key, so their order here is for the reader, with one exception: of two
// entries with the same key the first one is returned. Block, input and item names repeat those of
// the item tables; after a renaming there the old entry stays unused and its text disappears
// without an error.
constexpr Group kGroups[] = {
    {"top", "sConfigurationName", kName},
    {"top", "bRunQuality", kRunQuality},
    {"top", "usClassificationMethods", kMethods},
    {"top", "sVersion", kVersion},
    {"top", "sRevision", kRevision},
    {"top", "sPolclassRevision", kPolclassRevision},
    {"section", "Quality", kQualitySection},
    {"section", "Preclassifier", kPreSection},
    {"section", "MeteoClassifiers", kMeteoSection},
    {"section", "PrecipClassifier", kPrecipSection},
    {"section", "CellClassifier", kCellSection},
    {"section", "MeltClassifier", kMeltSection},

    {"Quality", "iAux[0]", kQualitySource},
    {"Quality", "iAux[1]", kQualityHeight},
    {"Quality", "iAux[2]", kQualityMode},
    {"Quality", "OtherInputs[0]", kQualityOffset},

    {"Preclassifier", "iClassifierID", kPreId},
    {"Preclassifier", "uiMaxNonMeteo", kPreMaxNonMeteo},
    {"Preclassifier", "uiNonMeteoID", kPreNonMeteoId},
    {"Preclassifier", "dMinRS[0]", kPreMinRs},
    {"Preclassifier", "iAux[3]", kPrePreferred},
    {"Preclassifier", "iAux[4]", kPreFormula},
    {"Preclassifier", "OtherInputs[0]", kPreTexture1},
    {"Preclassifier", "OtherInputs[1]", kPreTexture2},
    {"Preclassifier", "MBFinputs[0]", kMbfInputs},
    {"Preclassifier", "", kOtherFlags},
    {"Reflectivity in preclassifier", "dMBF[0][0]", kPreZh},
    {"Reflectivity in preclassifier", "dMBF[0][1]", kZhBio},
    {"Reflectivity in preclassifier", "dMBF[0][2]", kZhPrecip},
    {"Differential reflectivity in preclassifier", "dMBF[0][0]", kPreZdr},
    {"Differential reflectivity in preclassifier", "dMBF[0][1]", kZdrBio},
    {"Differential reflectivity in preclassifier", "dMBF[0][2]", kZdrPrecip},
    {"Differential reflectivity in preclassifier", "dMBF[4][2]", kZdrRange},
    {"Differential reflectivity in preclassifier", "dP[2][0][0]", kZdrLeft},
    {"Differential reflectivity in preclassifier", "dP[2][2][0]", kZdrRight},
    {"Cross correlation coefficient in preclassifier", "dMBF[0][0]", kPreRho},
    {"Cross correlation coefficient in preclassifier", "dMBF[0][1]", kRhoBio},
    {"Cross correlation coefficient in preclassifier", "dMBF[0][2]", kRhoPrecip},
    {"Differential phase texture in preclassifier", "dMBF[0][0]", kPrePhiTex},
    {"Differential phase texture in preclassifier", "dMBF[0][1]", kPhiTexBio},
    {"Differential phase texture in preclassifier", "dMBF[0][2]", kPhiTexPrecip},
    {"Reflectivity texture in preclassifier", "dMBF[0][0]", kPreZhTex},
    {"Reflectivity texture in preclassifier", "dMBF[0][1]", kZhTexBio},
    {"Reflectivity texture in preclassifier", "dMBF[0][2]", kZhTexPrecip},

    {"MeteoClassifiers", "uiNonMeteoID", kMeteoNonMeteo},
    {"MeteoClassifiers", "dMinRS[0]", kMeteoMinRs},
    {"MeteoClassifiers", "MBFinputs[0]", kMbfInputs},
    {"Reflectivity in MeteoClassifiers", "dMBF[0][0]", kMeteoZh},
    CSU_CLASSES("Reflectivity in MeteoClassifiers", kZhClass),
    {"Altitude in MeteoClassifiers", "dMBF[0][0]", kMeteoAltitude},
    CSU_CLASSES("Altitude in MeteoClassifiers", kAltitudeClass),
    {"Differential reflectivity in MeteoClassifiers", "dMBF[0][0]", kMeteoZdr},
    CSU_CLASSES("Differential reflectivity in MeteoClassifiers", kZdrClass),
    CSU_POLY("Differential reflectivity in MeteoClassifiers", 0),
    CSU_POLY("Differential reflectivity in MeteoClassifiers", 1),
    CSU_POLY("Differential reflectivity in MeteoClassifiers", 3),
    CSU_POLY("Differential reflectivity in MeteoClassifiers", 4),
    CSU_POLY("Differential reflectivity in MeteoClassifiers", 5),
    {"Specific differential phase in MeteoClassifiers", "dMBF[0][0]", kMeteoKdp},
    CSU_CLASSES("Specific differential phase in MeteoClassifiers", kKdpClass),
    CSU_POLY("Specific differential phase in MeteoClassifiers", 0),
    CSU_POLY("Specific differential phase in MeteoClassifiers", 3),
    CSU_POLY("Specific differential phase in MeteoClassifiers", 5),
    {"Cross correlation coefficient in MeteoClassifiers", "dMBF[0][0]", kMeteoRho},
    CSU_CLASSES("Cross correlation coefficient in MeteoClassifiers", kRhoClass),

    {"PrecipClassifier", "uiNonMeteoID", kPrecipNonMeteo},
    {"PrecipClassifier", "dMinRS[0]", kPrecipMinRs},
    {"PrecipClassifier", "MBFinputs[0]", kPrecipInputs},
    {"PrecipClassifier", "", kOtherFlags},
    {"Reflectivity in rain classifier", "dMBF[0][0]", kRainZh},
    RAIN_CLASSES("Reflectivity in rain classifier", 0),
    {"Differential reflectivity in rain classifier", "dMBF[0][0]", kRainZdr},
    {"Differential reflectivity in rain classifier", "dMBF[0][1]", kRainZdrClass[0]},
    {"Differential reflectivity in rain classifier", "dMBF[0][2]", kRainZdrClass[1]},
    {"Differential reflectivity in rain classifier", "dMBF[0][3]", kRainZdrClass[2]},
    RAIN_ZDR(0),
    RAIN_ZDR(1),
    RAIN_ZDR(2),
    RAIN_ZDR(3),
    {"Cross correlation coefficient in rain classifier", "dMBF[0][0]", kRainRho},
    RAIN_CLASSES("Cross correlation coefficient in rain classifier", 1),
    {"Differential phase texture in rain classifier", "dMBF[0][0]", kRainPhiTex},
    RAIN_CLASSES("Differential phase texture in rain classifier", 2),
    {"Reflectivity texture in rain classifier", "dMBF[0][0]", kRainZhTex},
    RAIN_CLASSES("Reflectivity texture in rain classifier", 3),

    {"CellClassifier", "dMinRS[0]", kCellMinRs},
    {"CellClassifier", "MBFinputs[0]", kCellInputs},
    {"Reflectivity&Height in cell classifier", "dMBF[0][0]", kCellZh},
    {"Reflectivity&Height in cell classifier", "dMBF[4][0]", kCellHeight},

    {"MeltClassifier", "uiNonMeteoID", kMeltNonMeteo},
    {"MeltClassifier", "dMinRS[0]", kMeltMinRs},
    {"MeltClassifier", "MBFinputs[0]", kMbfInputs},
    {"Reflectivity in MeltClassifier", "dMBF[0][0]", kMeltZh},
    CSU_CLASSES("Reflectivity in MeltClassifier", kZhClass),
    {"SNR in MeltClassifier", "dMBF[0][0]", kMeltSnr},
    CSU_CLASSES("SNR in MeltClassifier", kSnrClass),
    {"Differential reflectivity in MeltClassifier", "dMBF[0][0]", kMeltZdr},
    CSU_CLASSES("Differential reflectivity in MeltClassifier", kZdrClass),
    CSU_POLY("Differential reflectivity in MeltClassifier", 0),
    CSU_POLY("Differential reflectivity in MeltClassifier", 1),
    CSU_POLY("Differential reflectivity in MeltClassifier", 3),
    CSU_POLY("Differential reflectivity in MeltClassifier", 4),
    CSU_POLY("Differential reflectivity in MeltClassifier", 5),
    {"Specific differential phase in MeltClassifier", "dMBF[0][0]", kMeltKdp},
    CSU_CLASSES("Specific differential phase in MeltClassifier", kKdpClass),
    CSU_POLY("Specific differential phase in MeltClassifier", 0),
    CSU_POLY("Specific differential phase in MeltClassifier", 3),
    CSU_POLY("Specific differential phase in MeltClassifier", 5),
    {"Cross correlation coefficient in MeltClassifier", "dMBF[0][0]", kMeltRho},
    CSU_CLASSES("Cross correlation coefficient in MeltClassifier", kRhoClass),
};

#undef CSU_CLASSES
#undef CSU_POLY
#undef RAIN_CLASSES
#undef RAIN_ZDR
#undef SEP80
#undef SEP79
#undef SEP68

} // namespace

// Returns the lines that stand before one item, member or section, both wordings included;
// choosing between the C-band and S-band text is left to the caller. The span points into static
// arrays, so it may be kept after the call.
std::span<const TemplateLine> template_lines(std::string_view where, std::string_view at) {
    // A plain scan that compares both parts of the key in full, without prefixes or wildcards. Its
    // cost grows with the table, which suits the writing of a template but not work done for each
    // bin.
    for (const Group& g : kGroups)
        if (g.where == where && g.at == at) return g.lines;
    // An empty span is a normal answer, not an error: many items have no text of their own. For
    // example, "dMBF[1][0]" of "Reflectivity in preclassifier" has no group, because the line
    // before dMBF[0][0] covers the whole class. A misspelt key gives the same result and cannot be
    // told apart.
    return {};
}

} // namespace zarn::polclass::detail
