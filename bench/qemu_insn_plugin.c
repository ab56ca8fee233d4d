/* SPDX-FileCopyrightText: 2026-2027 The redeye project authors */
/* SPDX-License-Identifier: Apache-2.0 */
/*
 * A qemu TCG plugin that counts the guest instructions a program executes
 * under qemu user-mode emulation, for scripts/qemu-insn-bench.sh.
 *
 *   qemu-aarch64 -L / -plugin ./libredeye_insn_count.so,out=FILE PROGRAM ARGS...
 *
 * writes "instructions N" to FILE when the program exits. Every translated
 * block adds its instruction count to one counter each time it runs (the
 * program must be single-threaded).
 *
 * Debian's qemu-user is built with plugin support but ships neither plugins nor
 * the plugin header, so the few entry points used here are declared below; they
 * are the stable part of the plugin interface (version 1, qemu 4.2 to 8.x).
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint64_t qemu_plugin_id_t;
typedef struct qemu_info_t qemu_info_t;
struct qemu_plugin_tb;
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 };
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb* tb);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void* userdata);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb* tb, enum qemu_plugin_op op, void* ptr,
                                              uint64_t imm);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void* userdata);

#define PLUGIN_EXPORT __attribute__((visibility("default")))

PLUGIN_EXPORT int qemu_plugin_version = 1;

static uint64_t g_instructions;
static char g_outPath[4096];

static void OnTranslate(qemu_plugin_id_t id, struct qemu_plugin_tb* tb)
{
    (void)id;
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &g_instructions,
                                             qemu_plugin_tb_n_insns(tb));
}

static void OnExit(qemu_plugin_id_t id, void* userdata)
{
    (void)id;
    (void)userdata;
    FILE* out = fopen(g_outPath, "w");
    if (out == NULL) {
        perror(g_outPath);
        return;
    }
    fprintf(out, "instructions %llu\n", (unsigned long long)g_instructions);
    fclose(out);
}

PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info, int argc, char** argv)
{
    (void)info;
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], "out=", 4) == 0 && strlen(argv[i] + 4) < sizeof(g_outPath)) {
            strcpy(g_outPath, argv[i] + 4);
        }
    }
    if (g_outPath[0] == '\0') {
        fprintf(stderr, "redeye_insn_count: give out=FILE\n");
        return -1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, OnTranslate);
    qemu_plugin_register_atexit_cb(id, OnExit, NULL);
    return 0;
}
