// Field readers: unpacking, fill values, long names, flag truncation,
// slices, and refusals of shapes and attributes.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "cfradial_field.hpp"

#include "reader_fixture.hpp"

#include <netcdf>

#include <cmath>

namespace {

using cfr_test::ReaderTest;

// One root-group variable v(time = 2, range = 3) of `type` with `atts` and
// `values`, plus any extra declarations.
std::string one_var(const std::string& type, const std::string& atts, const std::string& values,
                    const std::string& dims = "time, range") {
    // Values are listed with the last dimension running fastest, so for the default shape the
    // first three are ray 0 and the next three ray 1. Passing other dims changes the shape, and
    // the number of values must then follow.
    return "netcdf f {\ndimensions:\n time = 2 ;\n range = 3 ;\nvariables:\n " + type + " v(" + dims +
           ") ;\n" + atts + "\ndata:\n v = " + values + " ;\n}\n";
}

using FieldReaderTest = ReaderTest;

TEST_F(FieldReaderTest, WholeFileFieldUnpacksPackedAndFloatValues) {
    {
        const auto path = make_nc_text(one_var("short",
                                               " v:standard_name = \"refl\" ; v:long_name = \"R\" ;"
                                               " v:units = \"dBZ\" ; v:_FillValue = -32768s ;"
                                               " v:scale_factor = 0.01f ; v:add_offset = 0.f ;",
                                               "1234, -32768, 0, -5, 1, 32767"),
                                       "packed");
        const netCDF::NcFile nc(path, netCDF::NcFile::read);
        // The last two arguments are the expected numbers of rays and gates, which the variable's
        // shape has to match.
        const cfr1::field f(nc, "v", 2, 3);
        // When both names are present, standard_name wins; the float case below has just long_name
        // and falls back to it.
        EXPECT_EQ(f.long_name, "refl");
        EXPECT_EQ(f.units, "dBZ");
        ASSERT_EQ(f.data_buf.size(), 2u);
        ASSERT_EQ(f.data_buf[0].size(), 3u);
        // The scale factor is a float widened to double, about 0.00999999978, so the product is
        // slightly below 12.34. The exact check uses the same factor, and the next one allows for
        // the difference of about 3e-7.
        EXPECT_DOUBLE_EQ(f.data_buf[0][0], 1234 * static_cast<double>(0.01f));
        EXPECT_NEAR(f.data_buf[0][0], 12.34, 1e-6);
        // The fill value is compared with the packed number. Unpacked like the others, -32768
        // would turn into a believable -327.68.
        EXPECT_TRUE(std::isnan(f.data_buf[0][1]));
        EXPECT_DOUBLE_EQ(f.data_buf[1][0], -5 * static_cast<double>(0.01f));
    }
    {
        const auto path = make_nc_text(
            one_var("float", " v:long_name = \"W\" ; v:units = \"m/s\" ; v:_FillValue = -9999.f ;",
                    "-9999, NaN, 3.5, 0, 1, 2"),
            "floats");
        const netCDF::NcFile nc(path, netCDF::NcFile::read);
        const cfr1::field f(nc, "v", 2, 3);
        EXPECT_EQ(f.long_name, "W");
        EXPECT_TRUE(std::isnan(f.data_buf[0][0]));
        // A NaN already in the file stays NaN, just as the fill value before it becomes one.
        // Floats are taken as they are and need no scale_factor or add_offset.
        EXPECT_TRUE(std::isnan(f.data_buf[0][1]));
        EXPECT_EQ(f.data_buf[0][2], 3.5);
        EXPECT_EQ(f.data_buf[1][2], 2.0);
    }
}

TEST_F(FieldReaderTest, WholeFileFieldOfOtherTypeHasNoRowsAndCannotBeSliced) {
    const auto path =
        make_nc_text(one_var("int", " v:long_name = \"i\" ; v:units = \"1\" ;", "1, 2, 3, 4, 5, 6"), "ints");
    const netCDF::NcFile nc(path, netCDF::NcFile::read);
    const cfr1::field f(nc, "v", 2, 3);
    // An int variable of the right shape is accepted but not decoded: its names are read while the
    // rows stay empty. Callers therefore cannot rely on a row for each ray.
    EXPECT_TRUE(f.data_buf.empty());
    try {
        // Asking for one row of a field that has none must raise an error rather than read past
        // the end.
        const cfr2::field slice(f, 0, 1);
        ADD_FAILURE() << "slice of an empty field";
    } catch (const netCDF::exceptions::NcException& e) {
        EXPECT_NE(std::string(e.what()).find("are outside it"), std::string::npos) << e.what();
    }
}

TEST_F(FieldReaderTest, Refusals) {
    // Each text breaks one thing in an otherwise readable variable. Both types need a name, units
    // and a fill value; short values also need scale_factor and add_offset. The transposed case
    // holds the same 6 values as a correct one, so a check on the number of elements alone would
    // let it through.
    struct Case {
        const char* name;
        std::string cdl;
        const char* what; // part of the exception text
    } cases[] = {
        {"no names", one_var("float", " v:units = \"1\" ; v:_FillValue = -1.f ;", "1,2,3,4,5,6"),
         "Variable \"v\": Both \"standard_name\" and \"long_name\" are missing!"},
        {"no units", one_var("float", " v:long_name = \"x\" ; v:_FillValue = -1.f ;", "1,2,3,4,5,6"),
         "Variable \"v\": attribute \"units\" not found"},
        {"no fill value", one_var("float", " v:long_name = \"x\" ; v:units = \"1\" ;", "1,2,3,4,5,6"),
         "Variable \"v\": attribute \"_FillValue\" not found"},
        {"no scale factor",
         one_var("short", " v:long_name = \"x\" ; v:units = \"1\" ; v:_FillValue = 0s ; v:add_offset = 0.f ;",
                 "1,2,3,4,5,6"),
         "Variable \"v\": attribute \"scale_factor\" not found"},
        {"units not a text",
         one_var("float", " v:long_name = \"x\" ; v:units = 1 ; v:_FillValue = -1.f ;", "1,2,3,4,5,6"),
         "Variable \"v\": attribute \"units\" is not a text"},
        {"scale factor not a number",
         one_var("short",
                 " v:long_name = \"x\" ; v:units = \"1\" ; v:_FillValue = 0s ; v:scale_factor = \"0.5\" ;"
                 " v:add_offset = 0.f ;",
                 "1,2,3,4,5,6"),
         "Variable \"v\": attribute \"scale_factor\" holds no number"},
        {"transposed shape",
         "netcdf f {\ndimensions:\n time = 2 ;\n range = 3 ;\nvariables:\n float v(range, time) ;\n"
         " v:long_name = \"x\" ; v:units = \"1\" ; v:_FillValue = -1.f ;\ndata:\n v = 1,2,3,4,5,6 ;\n}\n",
         "has shape (3, 2), expected (2, 3)"},
        {"one-dimensional",
         one_var("float", " v:long_name = \"x\" ; v:units = \"1\" ; v:_FillValue = -1.f ;", "1,2", "time"),
         "has shape (2), expected (2, 3)"},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate file for each case, since the texts differ in full and not just by an edit.
        const auto path = make_nc_text(c.cdl, "refusal" + std::to_string(k++));
        const netCDF::NcFile nc(path, netCDF::NcFile::read);
        try {
            const cfr1::field f(nc, "v", 2, 3);
            ADD_FAILURE() << "accepted";
        } catch (const netCDF::exceptions::NcException& e) {
            // The message has to name the actual fault, as a different refusal would raise the
            // same exception type.
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
        }
    }
}

TEST_F(FieldReaderTest, SweepFieldFromGroupReadsDoubles) {
    const auto path = make_nc_text(
        one_var("float",
                " v:standard_name = \"radial_wind_speed\" ; v:long_name = \"Radial wind speed\" ;"
                " v:units = \"m s-1\" ;",
                "1, 2, 3, 4, 5, 6.5"),
        "group");
    const netCDF::NcFile nc(path, netCDF::NcFile::read);
    // Read directly from a group, a sweep field does without _FillValue, which the whole-file
    // reader insists on for floats.
    const cfr2::field f(nc, "v", 2, 3);
    EXPECT_EQ(f.long_name, "radial_wind_speed");
    EXPECT_EQ(f.units, "m s-1");
    ASSERT_EQ(f.data_buf.size(), 2u);
    EXPECT_EQ(f.data_buf[1], (std::vector<double>{4, 5, 6.5}));
    // 3 x 2 also makes 6 values, but the sizes are compared dimension by dimension.
    EXPECT_THROW(cfr2::field(nc, "v", 3, 2), netCDF::exceptions::NcException);
    // An absent variable raises the same exception type as a wrong shape, so callers can handle
    // both in one place.
    EXPECT_THROW(cfr2::field(nc, "missing", 2, 3), netCDF::exceptions::NcException);
}

TEST_F(FieldReaderTest, SliceOfWholeFileRows) {
    const auto path = make_nc_text(
        "netcdf f {\ndimensions:\n time = 6 ;\n range = 2 ;\nvariables:\n float v(time, range) ;\n"
        " v:long_name = \"x\" ; v:units = \"1\" ; v:_FillValue = -1.f ;\n"
        "data:\n v = 0,0, 1,1, 2,2, 3,3, 4,4, 5,5 ;\n}\n");
    const netCDF::NcFile nc(path, netCDF::NcFile::read);
    const cfr1::field whole(nc, "v", 6, 2);
    // The arguments are the first row and the number of rows, not the last row: 2 and 4 select
    // rows 2 to 5. The values in the file equal their row number, which makes a shifted slice
    // visible.
    const cfr2::field slice(whole, 2, 4);
    ASSERT_EQ(slice.data_buf.size(), 4u);
    EXPECT_EQ(slice.data_buf.front(), (std::vector<double>{2, 2}));
    EXPECT_EQ(slice.data_buf.back(), (std::vector<double>{5, 5}));
    EXPECT_EQ(slice.units, "1");
    // Rows 3 to 6 would be needed, but the last one is 5.
    EXPECT_THROW(cfr2::field(whole, 3, 4), netCDF::exceptions::NcException);
    // A start beyond the end is refused even when no rows are asked for.
    EXPECT_THROW(cfr2::field(whole, 7, 0), netCDF::exceptions::NcException);
    // 1 plus the largest size_t wraps round to 0, so a check of the form first + count <= size
    // would accept this. The count has to be compared with the rows left after the start.
    EXPECT_THROW(cfr2::field(whole, 1, static_cast<std::size_t>(-1)), netCDF::exceptions::NcException);
}

TEST_F(FieldReaderTest, FlagsFromBytesAndDoubles) {
    // Values are cut towards zero and then reduced to their low 8 bits: 2.7 gives 2, 257 gives 1,
    // 300 gives 300 - 256 = 44, and -1.9 becomes -1 and so 255. NaN gives 0.
    struct Case {
        const char* type;
        const char* values;
        std::vector<std::uint8_t> flags;
    } cases[] = {
        {"ubyte", "0, 1, 255, 7, 2, 3", {0, 1, 255, 7, 2, 3}},
        {"double", "0, 1, 2.7, 257, -1.9, NaN", {0, 1, 2, 1, 255, 0}},
        {"short", "0, 1, 2, 300, -1, 5", {0, 1, 2, 44, 255, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The type name doubles as the file name, which keeps the three files apart. There are no
        // units and no fill value: a flag variable needs neither, and 255 is an ordinary value.
        const auto path = make_nc_text(one_var(c.type, " v:long_name = \"status\" ;", c.values), c.type);
        const netCDF::NcFile nc(path, netCDF::NcFile::read);
        const cfr2::uint8_flag f(nc, "v", 2, 3);
        EXPECT_EQ(f.long_name, "status");
        ASSERT_EQ(f.data_buf.size(), 2u);
        // The two rows are joined into one list so that they can be compared with the flags in
        // file order.
        std::vector<std::uint8_t> all = f.data_buf[0];
        all.insert(all.end(), f.data_buf[1].begin(), f.data_buf[1].end());
        EXPECT_EQ(all, c.flags);
    }
}

} // namespace
