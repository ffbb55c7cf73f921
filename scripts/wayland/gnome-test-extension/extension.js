// Only for the headless test desktop of scripts/virtual-wayland.sh.
function init() {
    return {
        enable() { global.context.unsafe_mode = true; },
        disable() { global.context.unsafe_mode = false; },
    };
}
