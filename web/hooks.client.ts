// The router's boot and error hooks.
export { init, handleError } from '$shell/frame/boot';
