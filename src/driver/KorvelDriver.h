// The device link and the command set: the driver unit (start-up and shut-down), the facade
// over an injected HID library, the delivery of attach, detach and status events to the
// main thread, and one free-standing operation per command of the module.
#pragma once

#include "driver/CommandFraming.h"
#include "driver/DeliveryThreads.h"
#include "driver/DeviceCommands.h"
#include "driver/DriverUnit.h"
#include "driver/FlashCommands.h"
#include "driver/KorvelUSBDriver.h"
#include "driver/PwmdacCommands.h"
#include "driver/StatusReport.h"
#include "driver/USBDriverTypes.h"
#include "driver/UsbCommunicationThread.h"
