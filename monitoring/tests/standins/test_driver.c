/* A test-only kernel driver for the driver probe under Wine: it creates the device and its
   symbolic link and answers opening and closing, nothing else. It is built into the tests'
   folder only. The few kernel structures it touches are declared here by their 64-bit
   layouts. */
#include <stddef.h>
#include <stdint.h>

typedef struct {
    uint16_t Length;
    uint16_t MaximumLength;
    uint16_t* Buffer;
} KSTRING;

typedef long NTSTATUS;
typedef NTSTATUS (*DISPATCH)(void* device, void* irp);

/* DRIVER_OBJECT, 64-bit: DriverUnload at 104, MajorFunction[] at 112. */
#define DRIVER_UNLOAD_OFFSET 104
#define MAJOR_FUNCTION_OFFSET 112
/* IRP, 64-bit: IoStatus.Status at 48, IoStatus.Information at 56. */
#define IRP_STATUS_OFFSET 48
#define IRP_INFORMATION_OFFSET 56
#define IRP_MJ_CREATE 0
#define IRP_MJ_CLOSE 2
#define FILE_DEVICE_UNKNOWN 0x22

NTSTATUS __stdcall IoCreateDevice(void* driver, uint32_t extension, KSTRING* name, uint32_t type, uint32_t characteristics,
                                  uint8_t exclusive, void** device);
NTSTATUS __stdcall IoCreateSymbolicLink(KSTRING* link, KSTRING* target);
NTSTATUS __stdcall IoDeleteSymbolicLink(KSTRING* link);
void __stdcall IoDeleteDevice(void* device);
void __fastcall IofCompleteRequest(void* irp, int8_t boost);

static uint16_t g_deviceName[] = {'\\', 'D', 'e', 'v', 'i', 'c', 'e', '\\', 'P', 'V', '5', 'I', 'F', 'S', 0};
static uint16_t g_linkName[] = {'\\', 'D', 'o', 's', 'D', 'e', 'v', 'i', 'c', 'e', 's', '\\', 'P', 'V', '5', 'I', 'F', 'S', 0};
static void* g_device;

static KSTRING Text(uint16_t* s) {
    KSTRING k;
    uint16_t n = 0;
    while (s[n]) ++n;
    k.Length = (uint16_t)(n * 2);
    k.MaximumLength = (uint16_t)(n * 2 + 2);
    k.Buffer = s;
    return k;
}

static NTSTATUS Succeed(void* device, void* irp) {
    (void)device;
    *(NTSTATUS*)((char*)irp + IRP_STATUS_OFFSET) = 0;
    *(uint64_t*)((char*)irp + IRP_INFORMATION_OFFSET) = 0;
    IofCompleteRequest(irp, 0);
    return 0;
}

static void Unload(void* driver) {
    (void)driver;
    KSTRING link = Text(g_linkName);
    IoDeleteSymbolicLink(&link);
    if (g_device) IoDeleteDevice(g_device);
}

NTSTATUS __stdcall DriverEntry(void* driver, void* registryPath) {
    (void)registryPath;
    KSTRING name = Text(g_deviceName), link = Text(g_linkName);
    NTSTATUS status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, 0, &g_device);
    if (status < 0) return status;
    status = IoCreateSymbolicLink(&link, &name);
    if (status < 0) {
        IoDeleteDevice(g_device);
        return status;
    }
    DISPATCH* major = (DISPATCH*)((char*)driver + MAJOR_FUNCTION_OFFSET);
    major[IRP_MJ_CREATE] = Succeed;
    major[IRP_MJ_CLOSE] = Succeed;
    *(void (**)(void*))((char*)driver + DRIVER_UNLOAD_OFFSET) = Unload;
    return 0;
}
