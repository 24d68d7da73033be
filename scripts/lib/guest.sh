# shellcheck shell=bash
# The pieces of a QEMU test guest that the guest suites share, sourced by them (bash):
#
#   source scripts/lib/guest.sh
#   guest_kernel || exit 2             # KERNEL and KVER: the newest kernel with its modules
#   STAGE=$work/initramfs MODDIR=/lib/modules/$KVER
#   mkdir -p "$STAGE/modules"
#   module_list base virtio_pci virtio_console   # $STAGE/modules/base, each after what it needs
#   pack_initramfs "$work/initramfs.cpio"
#   image_in_flash "$work/sim.flash" "$image" "$work/pristine.flash" || echo "not written"
#
# A failure calls the caller's fail_setup with a sentence (it is expected to exit).

# The newest kernel under /boot whose modules are installed (a guest loads virtio's).
guest_kernel() {
    local vmlinuz version
    KERNEL=
    KVER=
    for vmlinuz in $(ls -v /boot/vmlinuz-* 2>/dev/null); do
        version=${vmlinuz#/boot/vmlinuz-}
        [ -r "$vmlinuz" ] && [ -f "/lib/modules/$version/modules.dep" ] && { KERNEL=$vmlinuz; KVER=$version; }
    done
    [ -n "$KERNEL" ]
}

# The kernel's modules, from the installed kernel package: lists in $STAGE/modules, one
# a boot, that name each module after the modules it needs (modules.dep gives a
# module's dependencies in an order that, taken from the last, loads each after what
# it needs). A module in the list "base" is not named again in another list. A
# compressed module is unpacked (busybox's insmod takes plain .ko files).
add_module() { # list, module path from modules.dep
    local list=$1 module=$2 file=${2##*/} plain
    plain=${file%.ko*}.ko
    grep -qx "$plain" "$STAGE/modules/base" "$STAGE/modules/$list" 2>/dev/null && return 0
    if [ ! -f "$STAGE/modules/$plain" ]; then
        case $file in
            *.ko) cp "$MODDIR/$module" "$STAGE/modules/$plain" ;;
            *.ko.xz) xz -dc "$MODDIR/$module" >"$STAGE/modules/$plain" ;;
            *.ko.zst) zstd -qdc "$MODDIR/$module" >"$STAGE/modules/$plain" ;;
            *.ko.gz) gzip -dc "$MODDIR/$module" >"$STAGE/modules/$plain" ;;
            *) false ;;
        esac || fail_setup "cannot unpack $MODDIR/$module"
    fi
    echo "$plain" >>"$STAGE/modules/$list"
}
module_list() { # list, modules wanted (file names without .ko)...
    local list=$1 wanted line i deps
    shift
    : >"$STAGE/modules/$list"
    for wanted in "$@"; do
        line=$(grep -E "(^|/)$wanted\.ko(\.[a-z]+)?:" "$MODDIR/modules.dep") || fail_setup "$wanted is not in $MODDIR/modules.dep"
        read -r -a deps <<<"${line#*:}"
        for ((i = ${#deps[@]} - 1; i >= 0; i--)); do
            add_module "$list" "${deps[$i]}"
        done
        add_module "$list" "${line%%:*}"
    done
}

pack_initramfs() { # cpio file: $STAGE packed
    (cd "$STAGE" && find . | cpio -o -H newc --quiet) >"$1" || fail_setup "cpio failed"
}

# The simulator's flash holds the image: program and database from 0x8000 on, the
# three entries and the closing word in the first 0x50 bytes, the boot code
# 0x50..0x7FFF as the simulator started with it (PRISTINE: a dump of a simulator
# that was started and stopped, never written).
image_in_flash() { # flash dump, image, pristine dump
    local flash=$1 image=$2 pristine=$3
    [ -f "$flash" ] || { echo "no flash dump"; return 1; }
    cmp <(tail -c +$((0x8000 + 1)) "$flash") <(tail -c +$((0x8000 + 1)) "$image") || return 1
    local entries
    entries=$(head -c $((0x50)) "$flash" | od -An -v -tx1 | tr -s ' \n' ' ')
    local want="" i
    for ((i = 0; i < 0x50; i++)); do
        case $i in
            0) want+=" 00 ef 50 f0" ;; 8) want+=" 08 ef 40 f0" ;; 24) want+=" 00 ef 48 f0" ;;
            76) want+=" 00 00" ;;
            1 | 2 | 3 | 9 | 10 | 11 | 25 | 26 | 27 | 77) ;;
            *) want+=" ff" ;;
        esac
    done
    [ "$entries" = "$want " ] || { echo "the first 0x50 bytes:$entries"; return 1; }
    cmp <(head -c $((0x8000)) "$flash" | tail -c +$((0x50 + 1))) <(head -c $((0x8000)) "$pristine" | tail -c +$((0x50 + 1))) ||
        { echo "the boot code changed"; return 1; }
}
