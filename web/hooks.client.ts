// The router's boot and error hooks.
export { init, handleError } from '$frame/boot';
