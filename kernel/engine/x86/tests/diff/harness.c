/* Runs instruction sequences natively as a 32-bit program (under qemu-i386
 * in the tests) and writes the machine state each one ends with.
 *
 *   harness CASES RESULTS
 *
 * CASES: header {magic "X86D", count, block address, block size, code
 * offset, data offset, data size}, then per case {eax ecx edx ebx esp ebp esi
 * edi eflags, x87 control word (32 bits), code length, code (padded to 4),
 * data}.  The code and data land at the same addresses as in the
 * interpreter's arena; the code is followed by `jmp [slot]` into the
 * capture routine.
 *
 * RESULTS: per case {signal (0: none; SIGALRM: it ran for seconds), faulting
 * eip, fault address, the nine registers, the 108-byte FNSAVE image, data}.
 */
#define _GNU_SOURCE
#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

struct regs {
    uint32_t r[8]; /* eax ecx edx ebx esp ebp esi edi */
    uint32_t eflags;
};

struct regs in_regs, out_regs;
uint32_t saved_esp, code_entry;
uint16_t in_cw;
uint8_t fpu_out[108];

static sigjmp_buf jump_back;
static volatile uint32_t sig_no, sig_eip, sig_addr;
static uint8_t alt_stack[65536];

void run_case(void);
void capture(void);
__asm__(
    ".text\n"
    ".globl run_case\n"
    "run_case:\n"
    "  pushal\n"
    "  pushfl\n"
    "  movl %esp, saved_esp\n"
    "  fninit\n"
    "  fldcw in_cw\n"
    "  pushl in_regs+32\n"
    "  popfl\n"
    "  movl in_regs+0, %eax\n"
    "  movl in_regs+4, %ecx\n"
    "  movl in_regs+8, %edx\n"
    "  movl in_regs+12, %ebx\n"
    "  movl in_regs+20, %ebp\n"
    "  movl in_regs+24, %esi\n"
    "  movl in_regs+28, %edi\n"
    "  movl in_regs+16, %esp\n"
    "  jmp *code_entry\n"
    ".globl capture\n"
    "capture:\n"
    "  movl %eax, out_regs+0\n"
    "  movl %ecx, out_regs+4\n"
    "  movl %edx, out_regs+8\n"
    "  movl %ebx, out_regs+12\n"
    "  movl %esp, out_regs+16\n"
    "  movl %ebp, out_regs+20\n"
    "  movl %esi, out_regs+24\n"
    "  movl %edi, out_regs+28\n"
    "  movl saved_esp, %esp\n"
    "  pushfl\n"
    "  popl out_regs+32\n"
    "  fnsave fpu_out\n"
    "  popfl\n"
    "  popal\n"
    "  ret\n");

static void on_signal(int sig, siginfo_t* si, void* ctx) {
    __asm__ volatile("cld");
    ucontext_t* uc = (ucontext_t*)ctx;
    greg_t* g = uc->uc_mcontext.gregs;
    out_regs.r[0] = g[REG_EAX];
    out_regs.r[1] = g[REG_ECX];
    out_regs.r[2] = g[REG_EDX];
    out_regs.r[3] = g[REG_EBX];
    out_regs.r[4] = g[REG_ESP];
    out_regs.r[5] = g[REG_EBP];
    out_regs.r[6] = g[REG_ESI];
    out_regs.r[7] = g[REG_EDI];
    out_regs.eflags = g[REG_EFL];
    sig_no = sig;
    sig_eip = g[REG_EIP];
    sig_addr = (uint32_t)(uintptr_t)si->si_addr;
    memset(fpu_out, 0, sizeof fpu_out);
    if (uc->uc_mcontext.fpregs) memcpy(fpu_out, uc->uc_mcontext.fpregs, sizeof fpu_out);
    siglongjmp(jump_back, 1);
}

static uint32_t word(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: harness CASES RESULTS\n");
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    if (!f) {
        perror(argv[1]);
        return 1;
    }
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    uint8_t* in = malloc((size_t)size);
    if (!in || fread(in, 1, (size_t)size, f) != (size_t)size) {
        fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    fclose(f);
    if (size < 28 || memcmp(in, "X86D", 4) != 0) {
        fprintf(stderr, "%s: not a case file\n", argv[1]);
        return 1;
    }
    uint32_t count = word(in + 4), block = word(in + 8), block_size = word(in + 12);
    uint32_t code_off = word(in + 16), data_off = word(in + 20), data_size = word(in + 24);

    uint32_t page = block & ~0xFFFu;
    uint32_t map_size = ((block + block_size + 0xFFF) & ~0xFFFu) - page;
    void* want = (void*)(uintptr_t)page;
    void* got = mmap(want, map_size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (got != want) {
        fprintf(stderr, "cannot map the block at 0x%08x\n", page);
        return 1;
    }
    uint8_t* code = (uint8_t*)(uintptr_t)(block + code_off);
    uint8_t* data = (uint8_t*)(uintptr_t)(block + data_off);

    stack_t ss = {.ss_sp = alt_stack, .ss_size = sizeof alt_stack, .ss_flags = 0};
    sigaltstack(&ss, NULL);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_signal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigaction(SIGSEGV, &sa, NULL);
    sigaction(SIGBUS, &sa, NULL);
    sigaction(SIGFPE, &sa, NULL);
    sigaction(SIGILL, &sa, NULL);
    sigaction(SIGTRAP, &sa, NULL);
    sigaction(SIGALRM, &sa, NULL); /* a sequence that never ends */

    FILE* out = fopen(argv[2], "wb");
    if (!out) {
        perror(argv[2]);
        return 1;
    }
    size_t pos = 28;
    for (uint32_t n = 0; n < count; ++n) {
        memcpy(&in_regs, in + pos, 36);
        in_cw = (uint16_t)word(in + pos + 36);
        uint32_t len = word(in + pos + 40);
        const uint8_t* text = in + pos + 44;
        pos += 44 + ((len + 3) & ~3u);
        /* jmp [slot], slot = capture */
        memcpy(code, text, len);
        uint32_t slot = block + code_off + len + 6;
        code[len] = 0xFF;
        code[len + 1] = 0x25;
        memcpy(code + len + 2, &slot, 4);
        uint32_t target = (uint32_t)(uintptr_t)&capture;
        memcpy(code + len + 6, &target, 4);
        memcpy(data, in + pos, data_size);
        pos += data_size;
        code_entry = block + code_off;

        sig_no = 0;
        sig_eip = 0;
        sig_addr = 0;
        if (sigsetjmp(jump_back, 1) == 0) {
            alarm(60); /* generous: a loaded machine must not turn a slow case into a "fault" */
            run_case();
        } else {
            __asm__ volatile("cld");
        }
        alarm(0);
        uint32_t head[3] = {sig_no, sig_eip, sig_addr};
        fwrite(head, 4, 3, out);
        fwrite(&out_regs, 4, 9, out);
        fwrite(fpu_out, 1, sizeof fpu_out, out);
        fwrite(data, 1, data_size, out);
    }
    if (fclose(out) != 0) {
        perror(argv[2]);
        return 1;
    }
    return 0;
}
