/* The classifier engine: one instance is a store (pelv_store) and a link
   block (pelv_links) that the caller owns. The store holds the state
   letters, the registered outputs, the 335 evaluation tasks, the value
   table and the ray buffers of the derived inputs; the link block the
   pointers into it and the task function of every slot.

   Every task runs one function of the library below, chosen by its
   function type code: memberships (10-15), rule strengths (20-23), class
   assignments (30, 31, 34), the preference index (32), textures and
   offsets along a ray (41, 42), and a copy of the first input for every
   other code.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef POLCLASS_ENGINE_H
#define POLCLASS_ENGINE_H

#include <stdint.h>
#include <stdio.h>

#include "data_types.h"
#include "dsp_lib.h"
#include "polclass_conf.h"
#include "polclass_export.h"
#include "polclass_setup.h"

POLCLASS_BEGIN_DECLS

#define POLCLASS_NR_SLOTS       335  /* value slots and task slots 0 to 334 */
#define POLCLASS_FIRST_TASK     89   /* slots below hold no task */
#define POLCLASS_CATEGORIES     16   /* 0 derived inputs, then three a classifier */
#define POLCLASS_MAX_OUTPUTS    10   /* registered outputs */
#define POLCLASS_DERIVED_RAYS   10   /* ray buffers of the derived inputs */
#define POLCLASS_RAY_BINS       8168 /* bins of each of them */
#define POLCLASS_TASK_INPUTS    16
#define POLCLASS_TASK_STEERINGS 8
#define POLCLASS_TASK_IPARAMS   24
#define POLCLASS_TASK_DPARAMS   24

/* A task function: the value vector (a gate's values by value index, or
   the input ray of a derived input), the input indices (or the ray's
   per-gate validity), the steering values, the integer and the double
   parameters. Pure arithmetic, reentrant. */
typedef float (*pelv_task_function)(const float* v, const uint16_t* in, const uint16_t* st, const int32_t* I,
                                    const double* D);

/* A raw-code function: stored 16-bit codes of a ray, the input indices
   (in[0] the gate), the steering values and the integer parameters. */
typedef uint16_t (*pelv_raw_function)(const uint16_t* codes, const uint16_t* in, const uint16_t* st,
                                      const int32_t* I);

typedef struct pelv_task {
    uint8_t usCathegory; /* 0..15 */
    uint8_t usNrOutputs; /* the evaluation accepts 1 only */
    uint8_t usFCTtype;   /* function type code */
    float fMaskThreshold;
    uint16_t uiMaxNonMeteo;
    uint16_t uiPVinputs[POLCLASS_TASK_INPUTS];
    /* [1] output slot, [3] gating slot, [4] inputs (derived: current bin),
       [5] integer and [6] double parameters, [7] ray length (derived) */
    uint16_t uiPVsteerings[POLCLASS_TASK_STEERINGS];
    int32_t iPVParams[POLCLASS_TASK_IPARAMS];
    double dPVParams[POLCLASS_TASK_DPARAMS];
} pelv_task;

/* One registered output. */
typedef struct pelv_output {
    uint16_t uiOutputType; /* slot of the result; a data type when 88 or less */
    uint16_t uiTemplateType;
    uint16_t uiSecondType;
    uint16_t uiCategory;
    uint16_t uiEntryIndex;
    uint16_t uiTaskSlot;
    uint16_t uiResultGroup; /* index into ClassifierSlots */
} pelv_output;

typedef struct pelv_store {
    char sActiveConfName[16];
    int64_t tConfFileTime; /* modification time of "pelvane.conf", seconds */
    int64_t lConfFileSize;
    enum_convert ClassifierSlots[CLASS_LIST_ENTRIES];
    uint32_t uiUpdateNoticeCount[2]; /* C band (100), S band (101) */
    char cRunState;
    char cConfState;
    char cInputState;
    uint8_t ucCheckDetail;
    uint8_t ucInitMark;    /* 8 once PelvInit has run */
    uint8_t ucTaskListing; /* 7 off, 9 requested, 8 written */
    uint8_t ucCurveDump;   /* likewise */
    uint8_t ucNrOutputs;
    pelv_output Outputs[POLCLASS_MAX_OUTPUTS];
    pelv_task Tasks[POLCLASS_NR_SLOTS];
    uint16_t uiNrPvTasks[POLCLASS_CATEGORIES];
    uint16_t uiFirstTaskSlot[POLCLASS_CATEGORIES];
    dsp_data_mask InputTypeMask;
    uint16_t uiLowestInputType; /* 89: none */
    uint16_t uiInputTypeEnd;    /* one past the highest; 0: none */
    uint16_t uiMaxDerivedParam;
    float fTempThreshold;
    int32_t iMLsource; /* 0 the volume's height when defined, 1 the configured one */
    int32_t iMLheight; /* metres; -32768: none */
    float fValues[POLCLASS_NR_SLOTS];
    float fDerivedRay[POLCLASS_DERIVED_RAYS][POLCLASS_RAY_BINS];
    uint16_t uiDerivedRayValid[POLCLASS_DERIVED_RAYS][POLCLASS_RAY_BINS];
    uint16_t uiInputSlotOffset[POLCLASS_NR_SLOTS];
} pelv_store;

typedef struct pelv_links {
    pelv_store* pStore;
    dsp_data_mask* pInputTypeMask;
    polclass_setup* pSetup; /* only during a configuration update */
    char* pConfName;
    pelv_task* pTasks[POLCLASS_NR_SLOTS];
    pelv_task_function pTaskFunctions[POLCLASS_NR_SLOTS];
    FILE* pCurveDumpFile;
    FILE* pTaskListFile;
    uint16_t* pDerivedRayValid[POLCLASS_DERIVED_RAYS];
    float* pDerivedRay[POLCLASS_DERIVED_RAYS];
} pelv_links;

/* Binds the text domain to "$ZARN_ROOT/bin/nls/" when ZARN_ROOT is set and
   registers the texts of facility 0x78. Returns 0, or -1 when the facility
   already has a translator (the earlier one stays). */
POLCLASS_API int polclass_lib_nls_init(void) POLCLASS_NOEXCEPT;

/* The function of a type code and its input count (1, 2 for the 2-D and
   product memberships, 3 for the melting-layer one); codes without a
   function of their own give the copy of the first input and 1. */
POLCLASS_API pelv_task_function PVassignLibFunction(uint8_t code, uint8_t* inputCount) POLCLASS_NOEXCEPT;
/* Flag 1 the texture of raw codes, any other flag their offset; count 1.
   The texture keeps one running window for the whole process: one ray at
   a time, gates in increasing order, from a gate below the half-width. */
POLCLASS_API pelv_raw_function PVassignLibUinction(uint8_t flag, uint8_t* inputCount) POLCLASS_NOEXCEPT;

/* Zeroes both records, wires them, and writes the initial state: letters
   'Z', the first task slots of categories 0-6, the no-data values of every
   data type in the value table, melting-layer source 1 and height -32768,
   both listing requests off. 1, or 0 when either pointer is NULL. */
POLCLASS_API int PelvInit(pelv_store* store, pelv_links* links) POLCLASS_NOEXCEPT;
/* Points the links at the store and sets every slot's function from its
   task's type code. With wire 0 nothing is touched. 1, or 0 when either
   pointer is NULL. */
POLCLASS_API int PelvInitPtrs(pelv_store* store, pelv_links* links, uint8_t wire) POLCLASS_NOEXCEPT;

/* ---- Task preparation ------------------------------------------------
   All need cConfState 'W' (a configuration loaded into links->pSetup) and
   print their refusals on standard output. A fatal configuration error
   sets the state letters to 'c' (an output registration refused: 'c', 'Q',
   'c') and raises its code of facility 0x78. */

/* Reserves the data types (1-88) among the first nrInputs inputs, the
   template and the second type in the input-type mask, and with bRegister
   registers resultIndex (not 0) as one of at most ten outputs. 1, or 0 when
   refused: index above 334, ten outputs already, index registered already. */
POLCLASS_API int PVassignResult(uint8_t bRegister, uint8_t usGroup, uint16_t uiTemplate, uint16_t uiSecond,
                                uint16_t uiType_a, uint16_t uiCategory, uint16_t uiSlot, float fThreshold,
                                uint16_t uiNrInputs, const uint16_t* inputs, const pelv_links* links,
                                pelv_store* store) POLCLASS_NOEXCEPT;
/* Checks the links the method code needs and lays out the combined result
   fields. line is not read. 1, or 0 (a link missing: fatal). */
POLCLASS_API int PelvPrepareCombined(const polclass_command_line* line, pelv_links* links) POLCLASS_NOEXCEPT;
/* The melting-layer settings into the store and the derived-input tasks of
   the Quality block. line is not read. 1 or the last registration's result. */
POLCLASS_API int PelvPrepareQuality(const polclass_command_line* line, pelv_links* links) POLCLASS_NOEXCEPT;
/* Clears the previous program and compiles the record into tasks; writes
   the requested listings. Nonzero when ready (cConfState 'V'), else 0
   ('U', input-type mask and range empty). */
POLCLASS_API int PelvPrepareRunTasks(const polclass_command_line* line, pelv_links* links) POLCLASS_NOEXCEPT;
/* One block's derived-input, membership, rule-strength, preference and
   assignment tasks. 1 when done or the block is not configured, else 0. */
POLCLASS_API int PelvPrepareClassifier(const fuzzy_method_setup* block, const pelv_links* links,
                                       pelv_task* const* tasks,
                                       pelv_task_function* functions) POLCLASS_NOEXCEPT;

/* ---- Evaluation (cRunState 1 or 2) ------------------------------------ */

/* The derived-input tasks along one ray: for task k (slot 89 + k) and each
   gate of [firstGate, firstGate + gateCount), the result where masks[k] is
   set (flag 1), else the default of its output (flag 0). 1, or 0 refused. */
POLCLASS_API int PelvRayCalculusF(pelv_links* links, uint8_t run, int firstGate, int gateCount,
                                  uint16_t rayGates, const uint16_t* const* masks, const float* const* inputs,
                                  uint16_t* const* flags, float* const* results) POLCLASS_NOEXCEPT;
/* The tasks of categories first..last on one gate's value vector, with
   gating. 1 done, 0 refused, 99 a task with more than one output (fatal). */
POLCLASS_API int PelvBunchCalculus(pelv_links* links, uint8_t firstCategory, uint8_t lastCategory,
                                   float* values) POLCLASS_NOEXCEPT;
/* The correlation coefficient corrected for noise from the SNR (dB), the
   noise powers noise[0] (H) and noise[3] (V) and the differential
   reflectivity (dB); rho unchanged when it cannot correct, 0 when a signal
   power is 10 or less, at most 1. */
POLCLASS_API double fPolclassGetRhoHVsnr(uint8_t snrValid, uint8_t zdrValid, uint8_t snrIsTotal,
                                         uint8_t vFromSignal, const float* noise, float noiseRef, float snr,
                                         float rho, float zdr, float gain) POLCLASS_NOEXCEPT;
struct data_ray;
/* 1 when the instance may run (cRunState 1); computes nothing. */
POLCLASS_API int PelvVolumeCalculus(const pelv_links* links, uint8_t unused,
                                    const struct data_ray* const* inputs,
                                    struct data_ray* output) POLCLASS_NOEXCEPT;
/* Reserved: returns 1. */
POLCLASS_API int PelvMBFset(const float* values, pelv_task_function (*pick)(float, uint8_t, const double*),
                            uint8_t unused, const double* const* params) POLCLASS_NOEXCEPT;

/* ---- Configuration update (cRunState 'Y') ------------------------------ */

struct stat;
/* Brings the instance up to date with "pelvane.conf" (band S above 7.5 cm):
   read, tested and compiled only when the file's modification time (in
   seconds) or size changed; a missing file is first converted from
   "polclass.conf". 1 when a prepared configuration is in force, else 0. */
POLCLASS_API int PelvUpdateConf(int mode, pelv_links* links, float wavelength) POLCLASS_NOEXCEPT;
/* Loads links->pSetup (cConfState 'X') and tests it; records the file's
   time and size once loaded. 1 ready, 2 ready with both listings asked
   for, 0 failed. */
POLCLASS_API int PelvRetrieveConfiguration(const polclass_command_line* cmd, const struct stat* status,
                                           pelv_links* links) POLCLASS_NOEXCEPT;
/* "polclass.conf" saved as "pelvane.conf" and removed. 1 converted, else 0. */
POLCLASS_API int PelvConvertConfiguration(const polclass_command_line* cmd,
                                          pelv_links* links) POLCLASS_NOEXCEPT;

/* ---- Debug listings into ZARN_TEMP (or "/tmp/"), the name appended
   without a separator; a link at the path is not followed and a path that
   does not fit is refused (the request then stays set). Both return 1. */

/* "TST_tasks.log": every task with its fields and a test result. */
POLCLASS_API int PVlistTasks(int8_t identifier, pelv_links* links) POLCLASS_NOEXCEPT;
/* "PvDumpFile.dat": every membership task of the five classifiers sampled
   over its input's range. */
POLCLASS_API int PVdumpMBF(pelv_links* links) POLCLASS_NOEXCEPT;

POLCLASS_END_DECLS

#endif /* POLCLASS_ENGINE_H */
