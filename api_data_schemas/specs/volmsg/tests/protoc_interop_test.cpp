// The library's bytes checked with the protocol compiler itself: a filled
// Volume is decoded by `protoc --decode` against the schema files,
// and `protoc --encode` of the same text must give the library's bytes.
// SPDX-License-Identifier: LicenseRef-Ostrane

#include <ostrane/volmsg/volume.pb.h>

#include <gtest/gtest.h>

#include <string>

#include "zarn/test/support.hpp"

namespace pb = tzk::pb::input;

namespace {

// Holds one sample message in two forms, built through the generated setters and written as
// protobuf text, and uses protoc to turn each into the other. The fixture's protoc helper feeds a
// file from the temporary directory to the compiler and hands back what it printed. Both tests
// depend on filled_volume() and kVolumeText describing the same content field by field, so a
// change to one needs the same change in the other.
class ProtocInterop : public ::testing::Test {
protected:
    // Runs protoc (no shell) with standard input from `in`; its standard
    // output, or an empty text after a failure reported. The schema files
    // must not make it warn (a missing syntax line does, once a file).
    std::string protoc(const std::string& mode, const std::string& in) {
        zarn::test::RunOptions options;
        options.stdin_path = in;
        const auto r =
            zarn::test::run_program({VOLMSG_PROTOC, mode, "-I", VOLMSG_SCHEMA_DIR, "volume.proto"}, options);
        if (r.status != 0) {
            ADD_FAILURE() << "protoc " << mode << " failed:\n" << r.err;
            return "";
        }
        // Exit status 0 is not enough: any text on standard error fails the test too, although the
        // output is still returned.
        EXPECT_EQ(r.err, "") << "protoc " << mode << " warned";
        return r.out;
    }

    zarn::test::TempDir dir_{"volmsg-protoc"};
};

// Each value set here must appear in kVolumeText, in field-number order, since that is how protoc
// prints it. A field left unset must not appear there.
pb::Volume filled_volume() {
    pb::Volume v;
    // The two halves cover a negative and a large positive sint64; the hex value below prints as
    // 81985529216486895 in decimal.
    v.mutable_uuid()->set_least_significant_bits(-1);
    v.mutable_uuid()->set_most_significant_bits(0x0123456789abcdef);
    v.set_name("MLL 2022-06-28");
    v.mutable_start_time()->set_esec(1656374400);
    // Zero is set on purpose: usec is a required proto2 field, so it has presence and is printed
    // even as 0.
    v.mutable_start_time()->set_usec(0);
    v.mutable_end_time()->set_esec(1656374700);
    v.mutable_end_time()->set_usec(250000);

    auto* radar = v.mutable_radar();
    radar->mutable_location()->set_latitude(46.5);
    radar->mutable_location()->set_longitude(8.75);
    radar->mutable_location()->set_altitude(1625);
    radar->set_tower_height(12);
    // Manufacturer and model stay unset, so they are missing from the text, and the second test
    // can read the schema's default for model.
    radar->set_name("Monte Lema");
    auto* id = radar->add_radar_id();
    id->set_type("RADAR");
    id->set_id("MLL");

    auto* s = v.add_sweep();
    s->set_index(0);
    *s->mutable_start_time() = v.start_time();
    auto* cfg = s->mutable_sweep_config();
    cfg->set_type(pb::SweepConfig::RHI);
    cfg->set_fixed_angle(184);
    cfg->mutable_sector()->set_start(0.5);
    cfg->mutable_sector()->set_step(1);
    cfg->mutable_sector()->set_count(2);
    auto* rc = cfg->mutable_ray_config();
    rc->set_unamb_velocity(26.5);
    rc->set_unamb_range(150000);
    rc->mutable_pulse_sequence()->add_prf(1000);
    rc->mutable_pulse_sequence()->add_prf(500);
    rc->set_pulse_count(32);
    auto* pulse = rc->add_pulse_definition();
    pulse->set_pulse_width(0.5);
    pulse->set_rf_frequency(5.625e9);
    pulse->set_tx_polarization(pb::PulseDefinition::VERTICAL);

    auto* moment = s->add_sweep_moment();
    auto* dd = moment->mutable_moment_descriptor()->mutable_data_descriptor();
    dd->set_data_type(pb::DataDescriptor::REFLECTIVITY);
    dd->set_data_unit(pb::DataDescriptor::DBZ);
    dd->set_label("DBZH");
    dd->mutable_scale()->set_type(pb::DataScale::LINEAR);
    auto* ls = dd->mutable_scale()->mutable_linear_scale();
    ls->set_under_threshold(0);
    ls->set_not_scanned(65535);
    ls->set_offset(-32);
    ls->set_step(0.5);
    ls->set_min_value(1);
    ls->set_max_value(65534);
    // This equals the declared default, yet an explicit set still puts the field on the wire and
    // into the text.
    ls->set_cyclic(false);
    auto* run = moment->mutable_moment_descriptor()->mutable_range_mask()->add_range();
    run->set_start(250);
    run->set_step(500);
    run->set_count(3);
    auto* buf = moment->mutable_data();
    buf->set_endian(pb::DataBuffer::LITTLE);
    buf->set_type(pb::DataBuffer::UINT16);
    buf->set_compression(pb::DataBuffer::LZ4);
    // 12 agrees with 2 rays of 3 range steps at 2 bytes each. The data below is only four
    // arbitrary bytes, as nothing here decompresses it.
    buf->set_uncompressed_size(12);
    // The explicit length 4 keeps the final zero byte, which a plain C string would lose. protoc
    // prints the bytes as octal escapes.
    buf->set_data(std::string("\x01\x02\xff\x00", 4));

    s->set_sweep_ray_count(2);
    // The indexes run backwards so that the output shows repeated entries keeping their insertion
    // order. Index 5 gives esec 1656374405 and elevation 5.25, and index 2 gives 1656374402 and
    // 2.25.
    for (int index : {5, 2}) {
        auto* ray = s->add_ray();
        ray->mutable_start_time()->set_esec(1656374400 + index);
        ray->mutable_start_time()->set_usec(500000);
        ray->set_index(index);
        ray->mutable_az_range()->set_start(183.5);
        ray->mutable_az_range()->set_between(184);
        ray->mutable_az_range()->set_stop(184.5);
        // Only between is set, so start and stop must be missing from the printed el_range.
        ray->mutable_el_range()->set_between(index + 0.25);
    }
    s->set_minor_task_id(1);
    s->set_minor_task_cardinality(3);

    // These sweeps carry just an index and the minor task fields: index 1 gets task id 2 and index
    // 2 gets id 3, following id 1 of the first sweep.
    for (int i : {1, 2}) {
        auto* next = v.add_sweep();
        next->set_index(i);
        next->set_minor_task_id(i + 1);
        next->set_minor_task_cardinality(3);
    }
    return v;
}

// What protoc prints for filled_volume(), written out by hand.
const char* const kVolumeText = R"(uuid {
  least_significant_bits: -1
  most_significant_bits: 81985529216486895
}
name: "MLL 2022-06-28"
start_time {
  esec: 1656374400
  usec: 0
}
end_time {
  esec: 1656374700
  usec: 250000
}
radar {
  location {
    latitude: 46.5
    longitude: 8.75
    altitude: 1625
  }
  tower_height: 12
  name: "Monte Lema"
  radar_id {
    type: "RADAR"
    id: "MLL"
  }
}
sweep {
  index: 0
  start_time {
    esec: 1656374400
    usec: 0
  }
  sweep_config {
    type: RHI
    fixed_angle: 184
    sector {
      start: 0.5
      step: 1
      count: 2
    }
    ray_config {
      unamb_velocity: 26.5
      unamb_range: 150000
      pulse_sequence {
        prf: 1000
        prf: 500
      }
      pulse_count: 32
      pulse_definition {
        pulse_width: 0.5
        rf_frequency: 5625000000
        tx_polarization: VERTICAL
      }
    }
  }
  sweep_moment {
    moment_descriptor {
      data_descriptor {
        data_type: REFLECTIVITY
        data_unit: DBZ
        label: "DBZH"
        scale {
          type: LINEAR
          linear_scale {
            under_threshold: 0
            not_scanned: 65535
            offset: -32
            step: 0.5
            min_value: 1
            max_value: 65534
            cyclic: false
          }
        }
      }
      range_mask {
        range {
          start: 250
          step: 500
          count: 3
        }
      }
    }
    data {
      endian: LITTLE
      type: UINT16
      compression: LZ4
      uncompressed_size: 12
      data: "\001\002\377\000"
    }
  }
  sweep_ray_count: 2
  ray {
    start_time {
      esec: 1656374405
      usec: 500000
    }
    index: 5
    az_range {
      start: 183.5
      between: 184
      stop: 184.5
    }
    el_range {
      between: 5.25
    }
  }
  ray {
    start_time {
      esec: 1656374402
      usec: 500000
    }
    index: 2
    az_range {
      start: 183.5
      between: 184
      stop: 184.5
    }
    el_range {
      between: 2.25
    }
  }
  minor_task_id: 1
  minor_task_cardinality: 3
}
sweep {
  index: 1
  minor_task_id: 2
  minor_task_cardinality: 3
}
sweep {
  index: 2
  minor_task_id: 3
  minor_task_cardinality: 3
}
)";

} // namespace

TEST_F(ProtocInterop, DecodesTheLibraryBytesAsTheSchemaSays) {
    const pb::Volume v = filled_volume();
    // Checks that each required field, nested ones included, is set; serializing depends on it.
    ASSERT_TRUE(v.IsInitialized());
    std::string bytes;
    ASSERT_TRUE(v.SerializeToString(&bytes));
    zarn::test::write_file(dir_.path("volume.bin"), bytes);

    // The full message name with its package tells protoc which type to use, since the bytes
    // themselves carry none.
    EXPECT_EQ(protoc("--decode=tzk.pb.input.Volume", dir_.path("volume.bin")), kVolumeText);
}

TEST_F(ProtocInterop, EncodesTextToTheLibraryBytes) {
    zarn::test::write_file(dir_.path("volume.txt"), kVolumeText);
    const std::string bytes = protoc("--encode=tzk.pb.input.Volume", dir_.path("volume.txt"));
    // The helper returns an empty text on failure, and this stops the test before that is parsed
    // as a message.
    ASSERT_FALSE(bytes.empty());

    pb::Volume parsed;
    ASSERT_TRUE(parsed.ParseFromString(bytes));
    EXPECT_EQ(parsed.uuid().least_significant_bits(), -1);
    EXPECT_EQ(parsed.radar().name(), "Monte Lema");
    // The text never sets model, so this value comes from the default compiled into the schema.
    EXPECT_EQ(parsed.radar().model(), "UNKNOWN");
    ASSERT_EQ(parsed.sweep_size(), 3);
    EXPECT_EQ(parsed.sweep(0).ray(0).index(), 5);
    EXPECT_EQ(parsed.sweep(0).sweep_moment(0).data().data(), std::string("\x01\x02\xff\x00", 4));

    std::string ours;
    ASSERT_TRUE(filled_volume().SerializeToString(&ours));
    // Equal bytes are a stricter demand than equal content: field order, number encoding and the
    // presence of explicitly set defaults must all agree.
    EXPECT_EQ(bytes, ours);
}
