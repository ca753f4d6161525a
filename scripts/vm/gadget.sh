# Sourced inside the test machine (scripts/vm/run), as root: a USB MIDI
# device made by the kernel's gadget framework on its software USB controller
# (dummy_hcd). The same kernel sees it plugged in, snd-usb-audio drives it and
# the ALSA sequencer lists it, as it lists a drum on a USB cable; the device's
# own side is the f_midi function's raw MIDI device (kettlor-emulator
# --usb-gadget speaks there).
#
#   gadget_create [PATH]  loads the modules and makes the gadget (one MIDI
#                         function of one input and one output port, its card
#                         id $gadget_card_id) at PATH (default $gadget), not
#                         plugged in
#   gadget_plug NAME      plugs it in under the USB product name NAME: the
#                         product string first, then the controller
#   gadget_unplug         pulls it out: the host's card, its sequencer client
#                         and every subscription to it go at once
#   await_client NAME [S] 0 once the sequencer lists a client NAME (S
#                         seconds at most, default 10); `await_client -NAME`
#                         waits until it lists none

gadget=/sys/kernel/config/usb_gadget/kettlor
gadget_card_id=KettlorG

gadget_create() {
    gadget=${1:-$gadget}
    local module
    # One at a time: modprobe takes several names only with -a.
    for module in snd-seq snd-usb-audio dummy_hcd libcomposite usb_f_midi; do
        modprobe "$module" || return 1
    done
    mountpoint -q /sys/kernel/config || mount -t configfs none /sys/kernel/config || return 1
    mkdir "$gadget" || return 1
    echo 0x1209 >"$gadget/idVendor"
    echo 0x0001 >"$gadget/idProduct"
    mkdir "$gadget/strings/0x409"
    echo Quorlin >"$gadget/strings/0x409/manufacturer"
    echo Kettlor >"$gadget/strings/0x409/product"
    mkdir "$gadget/functions/midi.usb0"
    echo 1 >"$gadget/functions/midi.usb0/in_ports"
    echo 1 >"$gadget/functions/midi.usb0/out_ports"
    echo "$gadget_card_id" >"$gadget/functions/midi.usb0/id"
    mkdir "$gadget/configs/c.1"
    ln -s "$gadget/functions/midi.usb0" "$gadget/configs/c.1/"
}

gadget_plug() {
    echo "$1" >"$gadget/strings/0x409/product" || return 1
    ls /sys/class/udc | head -n 1 >"$gadget/UDC"
}

gadget_unplug() {
    echo "" >"$gadget/UDC"
}

await_client() {
    local name=$1 seconds=${2:-10} want=yes
    if [ "${name#-}" != "$name" ]; then
        name=${name#-}
        want=
    fi
    for _ in $(seq $((seconds * 20))); do
        if grep -qF "\"$name\"" /proc/asound/seq/clients 2>/dev/null; then
            [ -n "$want" ] && return 0
        else
            [ -z "$want" ] && return 0
        fi
        sleep 0.05
    done
    return 1
}
