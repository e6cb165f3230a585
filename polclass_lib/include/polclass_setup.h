/* The classifier configuration record: version strings, the configuration
   name, which classifiers run, and one block per classifier. The setup
   kernels polclass_kernel_C and polclass_kernel_S fill it item by item from
   the configuration text ("pelvane.conf") and write the fixed values the
   classifier engine builds its tasks from into every block they visit.

   The caller owns the record and clears it before the first op. Links
   (pQuality, pPreClassifier, ..., pMother, pClassParams) point into the same
   record: the record is never copied as a memory image.
   SPDX-License-Identifier: LicenseRef-Ostrane */
#ifndef POLCLASS_SETUP_H
#define POLCLASS_SETUP_H

#include <stdint.h>

#include "polclass_export.h"

POLCLASS_BEGIN_DECLS

#define POLCLASS_MAX_CLASSES  8  /* classes of a block */
#define POLCLASS_MAX_INPUTS   8  /* OtherInputs and MBFinputs of a block */
#define POLCLASS_MAX_PARAMS   8  /* dMBF parameters of a class */
#define POLCLASS_MAX_SIDES    8  /* dP sides of a class */
#define POLCLASS_MAX_ORDERS   6  /* dP coefficients of a side */
#define POLCLASS_AUX_ENTRIES  60 /* iAux of a block */
#define POLCLASS_RULE_WEIGHTS 12 /* dRuleWeights of a block */
#define POLCLASS_TASK_PARAMS  21 /* iParams and dParams of a derived input */

struct fuzzy_method_setup;

/* One derived input: a task that computes a value (a texture, an offset
   value) from one input along the ray. */
typedef struct other_input_setup {
    uint16_t uiInputIndex;  /* value code the task reads */
    uint16_t uiInputType;   /* data type it stands for */
    uint16_t uiResultIndex; /* value code of the derived value */
    uint8_t usFunction;     /* 41 texture, 42 offset */
    uint8_t usNrIparams;
    uint8_t usNrDparams;
    int32_t iParams[POLCLASS_TASK_PARAMS];
    double dParams[POLCLASS_TASK_PARAMS];
} other_input_setup;

/* One membership-function input of a block. */
typedef struct mbf_input_setup {
    struct fuzzy_method_setup* pMother; /* the block that owns it */
    uint16_t uiInputIndex;              /* value code evaluated */
    uint16_t uiInputType;               /* data type it is computed from */
    uint16_t uiMoreInputs[6];           /* further inputs of 2-D, product and melting-layer functions */
    uint16_t uiPublishedClass;          /* 99: none */
    uint16_t uiPublishedIndex;
    uint8_t ucMBFGroup;
    uint8_t usFunction; /* 10 trapezoid ... 15 product of trapezoids */
    uint8_t ucMBFVariant;
    uint8_t usNrMBFparams;                                  /* dMBF rows handed to a class's task */
    uint16_t uiNrSides;                                     /* dP sides handed to it */
    uint16_t uiNrOrders;                                    /* dP coefficients a side */
    double dMBF[POLCLASS_MAX_PARAMS][POLCLASS_MAX_CLASSES]; /* [parameter][class] */
    double* pClassParams[POLCLASS_MAX_CLASSES];             /* &dMBF[0][c] */
    double dP[POLCLASS_MAX_CLASSES][POLCLASS_MAX_SIDES][POLCLASS_MAX_ORDERS]; /* [class][side][order] */
} mbf_input_setup;

/* One fuzzy classifier block. */
typedef struct fuzzy_method_setup {
    uint8_t usCathegories[4]; /* categories of derived, membership, rule and assignment tasks */
    uint16_t uiFirstTaskSlots[4];
    int8_t iClassifierID; /* class type of the block's result field; negative: none */
    uint8_t usResultGroup;
    uint8_t usResultFirstBit;
    uint8_t usResultBits;
    uint16_t uiResultType; /* value code the assignment writes */
    uint8_t usNrInputs;    /* 0: block not configured */
    uint8_t usNrOtherInputs;
    uint8_t usNrMBFinputs;
    uint8_t usNrClasses;
    uint8_t usNrClassCodes;
    uint8_t usRuleFunction;
    uint8_t usAssignFunction;
    uint8_t usPreferenceFunction; /* 0: none */
    uint16_t uiReferenceType;
    float fLowestValue;
    uint16_t uiGateInput;
    float fGateThreshold;
    uint16_t uiMaxNonMeteo;
    uint16_t uiNonMeteoID;
    double dMinRS[POLCLASS_MAX_CLASSES];
    uint8_t usClassCodes[POLCLASS_MAX_CLASSES];
    double dRuleWeights[POLCLASS_RULE_WEIGHTS];
    other_input_setup OtherInputs[POLCLASS_MAX_INPUTS];
    mbf_input_setup MBFinputs[POLCLASS_MAX_INPUTS];
    int32_t iAux[POLCLASS_AUX_ENTRIES];
} fuzzy_method_setup;

/* Data-quality settings used before classification. */
typedef struct quality_setup {
    uint8_t usNrOtherInputs;
    uint16_t uiGateInput;
    float fGateThreshold;
    other_input_setup OtherInputs[POLCLASS_MAX_INPUTS];
    int32_t
        iAux[POLCLASS_AUX_ENTRIES]; /* [0] melting-layer height source, [1] its height (m), [2] input mode */
} quality_setup;

typedef struct polclass_setup {
    char sVersion[8];
    char sRevision[8];
    char sPolclassRevision[8];
    char sConfigurationName[16];
    uint8_t bLogFile;    /* the engine's: log a version mismatch to its file */
    uint8_t bEchoStdout; /* cleared by every kernel call on a top name */
    uint8_t bRunQuality;
    uint8_t bRunPreclassifier; /* run flags: follow usClassificationMethods */
    uint8_t bRunMeteoClassifiers;
    uint8_t bRunPrecipClassifier;
    uint8_t bRunCellClassifier;
    uint8_t bRunMeltClassifier;
    uint8_t usClassificationMethods; /* method code, 1 to 232 */
    quality_setup Quality;
    quality_setup* pQuality; /* the blocks in use, else NULL */
    fuzzy_method_setup Preclassifier;
    fuzzy_method_setup* pPreClassifier;
    fuzzy_method_setup MeteoClassifiers;
    fuzzy_method_setup* pMeteoClassifier;
    fuzzy_method_setup PrecipClassifier;
    fuzzy_method_setup* pPrecipClassifier;
    fuzzy_method_setup CellClassifier;
    fuzzy_method_setup* pCellClassifier;
    fuzzy_method_setup MeltClassifier;
    fuzzy_method_setup* pMeltClassifier;
} polclass_setup;

POLCLASS_END_DECLS

#endif /* POLCLASS_SETUP_H */
