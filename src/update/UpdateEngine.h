// The update engine: the update run and its typed outcome, the module's version area, the
// export of its images, their backup before a run and its restore, the check of what it holds
// against the database's, the programming sequences of its controller, DSP and XMOS and of the
// PWM DAC board behind it, the check of an image before it is programmed, and the results.
// Plain C++ on the main thread; it
// reaches the operator through TUpdateOperator and keeps what outlives an operation in
// TEngineState.
#pragma once

#include "update/BackupManifest.h"
#include "update/EngineState.h"
#include "update/FileDigest.h"
#include "update/FirmwareExport.h"
#include "update/FirmwareVerify.h"
#include "update/HexPass.h"
#include "update/ModuleBackup.h"
#include "update/ModuleRestore.h"
#include "update/ModuleSequences.h"
#include "update/PreflightCheck.h"
#include "update/PwmdacSequence.h"
#include "update/TimingProfile.h"
#include "update/UpdateContext.h"
#include "update/UpdateOperator.h"
#include "update/UpdateOutcome.h"
#include "update/UpdateResult.h"
#include "update/UpdateRun.h"
#include "update/UpdateState.h"
#include "update/VersionAreaAccess.h"
