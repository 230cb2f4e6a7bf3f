// Resource identifiers of Lumora.exe.
#pragma once

#define IDI_LUMORA            101   // the program's icon
#define IDR_STARTUP_PICTURE   319   // the start-up picture, resource type "JPG"
