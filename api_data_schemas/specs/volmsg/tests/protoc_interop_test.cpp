// The library's bytes checked with the protocol compiler itself: a filled
// Volume is decoded by `protoc --decode` against the schema files,
// and `protoc --encode` of the same text must give the library's bytes.
// SPDX-License-Identifier: LicenseRef-Ostrane

#include <ostrane/volmsg/volume.pb.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace pb = tzk::pb::input;

extern char** environ;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << p;
}

class ProtocInterop : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "volmsg-protoc-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs protoc (no shell) with stdin from `in`; returns its exit status and
    // leaves its standard output in `out`.
    int protoc(const std::string& mode, const fs::path& in, const fs::path& out) {
        const fs::path err = dir_ / "protoc.err";
        std::vector<std::string> args = {VOLMSG_PROTOC, mode, "-I", VOLMSG_SCHEMA_DIR, "volume.proto"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) {
            ADD_FAILURE() << "cannot start " << argv[0] << ": " << rc;
            return -1;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ADD_FAILURE() << "protoc " << mode << " failed:\n" << read_file(err);
            return -1;
        }
        return 0;
    }

    fs::path dir_;
};

pb::Volume filled_volume() {
    pb::Volume v;
    v.mutable_uuid()->set_least_significant_bits(-1);
    v.mutable_uuid()->set_most_significant_bits(0x0123456789abcdef);
    v.set_name("MLL 2022-06-28");
    v.mutable_start_time()->set_esec(1656374400);
    v.mutable_start_time()->set_usec(0);
    v.mutable_end_time()->set_esec(1656374700);
    v.mutable_end_time()->set_usec(250000);

    auto* radar = v.mutable_radar();
    radar->mutable_location()->set_latitude(46.5);
    radar->mutable_location()->set_longitude(8.75);
    radar->mutable_location()->set_altitude(1625);
    radar->set_tower_height(12);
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
    ls->set_cyclic(false);
    auto* run = moment->mutable_moment_descriptor()->mutable_range_mask()->add_range();
    run->set_start(250);
    run->set_step(500);
    run->set_count(3);
    auto* buf = moment->mutable_data();
    buf->set_endian(pb::DataBuffer::LITTLE);
    buf->set_type(pb::DataBuffer::UINT16);
    buf->set_compression(pb::DataBuffer::LZ4);
    buf->set_uncompressed_size(12);
    buf->set_data(std::string("\x01\x02\xff\x00", 4));

    s->set_sweep_ray_count(2);
    for (int index : {5, 2}) {
        auto* ray = s->add_ray();
        ray->mutable_start_time()->set_esec(1656374400 + index);
        ray->mutable_start_time()->set_usec(500000);
        ray->set_index(index);
        ray->mutable_az_range()->set_start(183.5);
        ray->mutable_az_range()->set_between(184);
        ray->mutable_az_range()->set_stop(184.5);
        ray->mutable_el_range()->set_between(index + 0.25);
    }
    s->set_minor_task_id(1);
    s->set_minor_task_cardinality(3);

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
    ASSERT_TRUE(v.IsInitialized());
    std::string bytes;
    ASSERT_TRUE(v.SerializeToString(&bytes));
    write_file(dir_ / "volume.bin", bytes);

    ASSERT_EQ(protoc("--decode=tzk.pb.input.Volume", dir_ / "volume.bin", dir_ / "volume.txt"), 0);
    EXPECT_EQ(read_file(dir_ / "volume.txt"), kVolumeText);
}

TEST_F(ProtocInterop, EncodesTextToTheLibraryBytes) {
    write_file(dir_ / "volume.txt", kVolumeText);
    ASSERT_EQ(protoc("--encode=tzk.pb.input.Volume", dir_ / "volume.txt", dir_ / "volume.bin"), 0);
    const std::string bytes = read_file(dir_ / "volume.bin");

    pb::Volume parsed;
    ASSERT_TRUE(parsed.ParseFromString(bytes));
    EXPECT_EQ(parsed.uuid().least_significant_bits(), -1);
    EXPECT_EQ(parsed.radar().name(), "Monte Lema");
    EXPECT_EQ(parsed.radar().model(), "UNKNOWN");
    ASSERT_EQ(parsed.sweep_size(), 3);
    EXPECT_EQ(parsed.sweep(0).ray(0).index(), 5);
    EXPECT_EQ(parsed.sweep(0).sweep_moment(0).data().data(), std::string("\x01\x02\xff\x00", 4));

    std::string ours;
    ASSERT_TRUE(filled_volume().SerializeToString(&ours));
    EXPECT_EQ(bytes, ours);
}
