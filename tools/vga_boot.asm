; A floppy that shows one VGA state on a PC's own adapter. The boot sector
; sets mode 3 through the video BIOS, reads the state (toolkit/picture/vga_state.h)
; from the sectors after it, programs the adapter from it, reports on port
; E9h and halts with interrupts off, so the picture stays as the state says.
;
;   nasm -f bin -D'STATE="file.vga"' -o floppy.img tools/vga_boot.asm
;
; Port E9h (QEMU's debug console) gets "D" when the state is shown, "E" when
; the disk cannot be read, "M" when the sectors hold no state.
;
; The registers programmed, besides what mode 3 sets:
;   sequencer 3C4h/3C5h   02h map mask, 04h memory mode: plane 2 written
;                         directly while the font goes in
;   graphics  3CEh/3CFh   04h read map, 05h mode, 06h memory map: plane 2
;                         at A0000h while the font goes in
;   DAC       3C6h PEL mask, 3C8h write index, 3C9h red, green, blue
;   attribute 3C0h        00h-0Fh palette, 10h mode control; index bit 5
;                         set at the end gives the screen back to the palette
;   CRTC      3D4h/3D5h   09h-0Fh: maximum scan line, cursor, start address
;                         (the timing registers stay as mode 3 set them)

bits 16
org 0x7C00

STATE_SEGMENT equ 0x1000
STATE_SIZE    equ 0xA600
STATE_SECTORS equ STATE_SIZE / 512
SECTORS_PER_TRACK equ 18
HEADS         equ 2

PEL_MASK      equ 0x000C
MODE_CONTROL  equ 0x000D
PALETTE       equ 0x0010
CRTC          equ 0x0020
DAC           equ 0x0200
FONT          equ 0x0600
TEXT          equ 0x2600

start:
    jmp 0:.at_zero          ; some BIOSes enter at 07C0h:0000h
.at_zero:
    cli
    xor ax, ax
    mov ds, ax
    mov ss, ax
    mov sp, 0x7C00
    sti
    cld
    mov [drive], dl

    mov ax, 0x0003
    int 0x10

    ; The state, one sector at a time (a read never crosses a track or a
    ; 64 KiB boundary).
    mov ax, STATE_SEGMENT
    mov es, ax
    xor bx, bx
    mov si, 1
.next_sector:
    mov ax, si
    xor dx, dx
    mov cx, SECTORS_PER_TRACK
    div cx                  ; ax = track, dx = sector in the track
    mov cl, dl
    inc cl
    xor dx, dx
    mov di, HEADS
    div di                  ; ax = cylinder, dx = head
    mov ch, al
    mov dh, dl
    mov dl, [drive]
    mov di, 3               ; tries
.read:
    mov ax, 0x0201
    push dx
    int 0x13
    pop dx
    jnc .read_done
    xor ah, ah              ; reset the drive and try again
    int 0x13
    dec di
    jnz .read
    mov al, 'E'
    jmp report
.read_done:
    add bx, 512
    inc si
    cmp si, STATE_SECTORS
    jbe .next_sector

    mov ax, STATE_SEGMENT
    mov ds, ax
    xor si, si
    mov di, magic
    mov cx, 8
.check:
    lodsb
    cmp al, [cs:di]
    jne .not_a_state
    inc di
    loop .check
    jmp program
.not_a_state:
    mov al, 'M'
    jmp report

program:
    cli
    ; The font into plane 2: the sequencer held in reset while its memory
    ; mode changes, plane 2 alone written, no odd/even addressing.
    mov dx, 0x3C4
    mov ax, 0x0100
    out dx, ax
    mov ax, 0x0402
    out dx, ax
    mov ax, 0x0704
    out dx, ax
    mov ax, 0x0300
    out dx, ax
    mov dx, 0x3CE
    mov ax, 0x0204
    out dx, ax
    mov ax, 0x0005
    out dx, ax
    mov ax, 0x0406
    out dx, ax
    mov ax, 0xA000
    mov es, ax
    mov si, FONT
    xor di, di
    mov cx, 8192 / 2
    rep movsw
    ; Back to mode 3's text addressing: planes 0 and 1 odd/even at B8000h.
    mov dx, 0x3C4
    mov ax, 0x0100
    out dx, ax
    mov ax, 0x0302
    out dx, ax
    mov ax, 0x0204
    out dx, ax
    mov ax, 0x0300
    out dx, ax
    mov dx, 0x3CE
    mov ax, 0x0004
    out dx, ax
    mov ax, 0x1005
    out dx, ax
    mov ax, 0x0E06
    out dx, ax

    mov dx, 0x3C6
    mov al, [PEL_MASK]
    out dx, al
    mov dx, 0x3C8
    xor al, al
    out dx, al
    inc dx
    mov si, DAC
    mov cx, 256 * 3
    rep outsb

    ; Reading 3DAh puts the attribute controller's flip-flop on the index.
    mov dx, 0x3DA
    in al, dx
    mov dx, 0x3C0
    mov si, PALETTE
    xor ah, ah
.palette:
    mov al, ah
    out dx, al
    lodsb
    out dx, al
    inc ah
    cmp ah, 16
    jb .palette
    mov al, 0x10
    out dx, al
    mov al, [MODE_CONTROL]
    out dx, al
    mov al, 0x20
    out dx, al

    mov dx, 0x3D4
    mov si, CRTC + 0x09
    mov ah, 0x09
.crtc:
    mov al, ah
    out dx, al
    inc dx
    lodsb
    out dx, al
    dec dx
    inc ah
    cmp ah, 0x10
    jb .crtc

    mov ax, 0xB800
    mov es, ax
    mov si, TEXT
    xor di, di
    mov cx, 32768 / 2
    rep movsw

    mov al, 'D'
report:
    out 0xE9, al
    cli
.halt:
    hlt
    jmp .halt

magic db 'QPHVGA1', 10
drive db 0

    times 510 - ($ - $$) db 0
    dw 0xAA55

state:
    incbin STATE
    times 512 + STATE_SIZE - ($ - $$) db 0
    times 1474560 - ($ - $$) db 0
